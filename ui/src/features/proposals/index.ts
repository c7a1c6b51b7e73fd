// SPDX-License-Identifier: MIT
export { ProposalList } from "./ProposalList";
export { proposalMeta, proposalText, proposalsOf } from "./logic";
