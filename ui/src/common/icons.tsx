// SPDX-License-Identifier: MIT
// The few line icons of the list, drawn inline so that no icon font is needed.

const PATHS = {
  plus: "M8 3v10M3 8h10",
  refresh: "M13 8a5 5 0 1 1-1.5-3.5M13 3v3h-3",
  desktop: "M2.5 3.5h11v7h-11zM6 13.5h4M8 10.5v3",
  settings:
    "M8 5.5a2.5 2.5 0 1 0 0 5 2.5 2.5 0 0 0 0-5zM8 1.5v2M8 12.5v2M1.5 8h2M12.5 8h2M3.4 3.4l1.4 1.4M11.2 11.2l1.4 1.4M3.4 12.6l1.4-1.4M11.2 4.8l1.4-1.4",
  bell: "M4 11V7a4 4 0 0 1 8 0v4l1 1H3zM6.5 13.5a1.5 1.5 0 0 0 3 0",
  pin: "M6 2.5h4l-.5 4 2 2h-7l2-2zM8 8.5v5",
  people:
    "M6 7a2 2 0 1 0 0-4 2 2 0 0 0 0 4zM2.5 13a3.5 3.5 0 0 1 7 0M11 7.5a1.5 1.5 0 1 0 0-3M12 13a3 3 0 0 0-1.5-2.6",
  lock: "M4.5 7.5h7v6h-7zM6 7.5V5.5a2 2 0 0 1 4 0v2",
  external: "M9 2.5h4.5V7M13.5 2.5 8 8M11.5 9.5v4h-9v-9h4",
  chevronDown: "M4 6l4 4 4-4",
  chevronRight: "M6 4l4 4-4 4",
  // The note editor's toolbar.
  bold: "M5 3h3.5a2.5 2.5 0 0 1 0 5H5zM5 8h4a2.5 2.5 0 0 1 0 5H5z",
  italic: "M7 3h5M4 13h5M9.5 3l-3 10",
  code: "M5.5 4.5 2 8l3.5 3.5M10.5 4.5 14 8l-3.5 3.5M9 3l-2 10",
  link: "M6.8 9.2a2.6 2.6 0 0 0 3.7 0l2.3-2.3a2.6 2.6 0 0 0-3.7-3.7l-.9.9M9.2 6.8a2.6 2.6 0 0 0-3.7 0l-2.3 2.3a2.6 2.6 0 0 0 3.7 3.7l.9-.9",
  bullets: "M6.5 4h7M6.5 8h7M6.5 12h7M2.8 4h.1M2.8 8h.1M2.8 12h.1",
  numbers:
    "M7 4h6.5M7 8h6.5M7 12h6.5M2.2 3.2 3.2 2.5v3M2 8.2a1 1 0 0 1 1.8.6L2 10.5h2",
  checks:
    "M2 2.5h3.5V6H2zM2 10h3.5v3.5H2zM2.8 11.8l.8.8 1.6-1.9M8 4.2h5.5M8 11.8h5.5",
  // A comment's add-reaction button.
  addReaction:
    "M12.9 7A5.5 5.5 0 1 0 8 13.5M5.8 6.3v.4M9.7 6.3v.4M5.5 9.3a3 3 0 0 0 4.5 0M13 10v4M11 12h4",
} as const;

export type IconName = keyof typeof PATHS;

export function Icon(props: {
  name: IconName;
  size?: number;
  weight?: number;
}) {
  const size = props.size ?? 14;
  return (
    <svg
      className="icon"
      width={size}
      height={size}
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth={props.weight ?? 1.4}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <path d={PATHS[props.name]} />
    </svg>
  );
}
