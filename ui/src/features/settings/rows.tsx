// SPDX-License-Identifier: MIT
// The pieces every settings page is made of.
import type { ReactNode } from "react";

export function Group(props: { title?: string; children: ReactNode }) {
  return (
    <section className="settings-group">
      {props.title !== undefined && <h2>{props.title}</h2>}
      {props.children}
    </section>
  );
}

export function SettingRow(props: {
  label: string;
  sub?: string | null;
  tip?: string;
  children?: ReactNode;
}) {
  return (
    <div className="setting" data-tip={props.tip}>
      <div className="setting-text">
        <div className="setting-label">{props.label}</div>
        {props.sub && <div className="setting-sub">{props.sub}</div>}
      </div>
      {props.children !== undefined && (
        <div className="setting-control">{props.children}</div>
      )}
    </div>
  );
}
