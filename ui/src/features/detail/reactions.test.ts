// SPDX-License-Identifier: MIT
import { describe, expect, it } from "vitest";
import { fakeReaction as reaction } from "../../common/fakeTicket";
import { alignStart, chipsOf, emojiOf, quickCodes } from "./reactions";

describe("reaction codes and chips", () => {
  it.each([
    ["1f44d", "👍"],
    ["1f44d-1f3fb", "👍🏻"],
    ["2764-fe0f", "❤️"],
    ["1F525", "🔥"],
    ["", null],
    ["1f44d-", null],
    ["zz", null],
    ["110000", null],
    ["d83d", null],
  ])("%j reads as %j", (code, emoji) => {
    expect(emojiOf(code)).toBe(emoji);
  });

  it("groups by code in order of first appearance and skips codes without an emoji", () => {
    const chips = chipsOf([
      reaction("1", "1f525", "Bob"),
      reaction("2", "1f44d", "Ann", true),
      reaction("3", "nope", "Cleo"),
      reaction("4", "1f525", "Ann", true),
      reaction("5", "1f525", "Dan"),
    ]);
    expect(
      chips.map((c) => [c.emoji, c.count, c.mine, c.names.join(", ")]),
    ).toEqual([
      ["🔥", 3, true, "Bob, Ann, Dan"],
      ["👍", 1, true, "Ann"],
    ]);
  });

  it("puts the stored tone on the first two quick choices only", () => {
    expect(quickCodes("1f3fd").slice(0, 3)).toEqual([
      "1f44d-1f3fd",
      "1f44f-1f3fd",
      "1f525",
    ]);
    localStorage.setItem("reaction-tone", "blue");
    expect(quickCodes()[0]).toBe("1f44d");
  });

  it("aligns the pop-up to the start only when the end would come within 8 px of the edge", () => {
    expect(alignStart(300, 200, 12)).toBe(false);
    expect(alignStart(219, 200, 12)).toBe(true);
    expect(alignStart(220, 200, 12)).toBe(false);
  });
});
