// SPDX-License-Identifier: MIT
// Which projects and statuses count as the user's move.
import { useState } from "react";
import type { Named, RoleRule, Settings } from "../../bridge";
import { OptionPicker } from "../../common/OptionPicker";
import { useDict } from "../../common/page";
import { canAddRule, nameOf } from "./logic";
import { Group } from "./rows";

export function RolesPage(props: {
  settings: Settings;
  projects: Named[];
  statuses: Named[];
  save: (s: Settings) => void;
}) {
  const d = useDict();
  const [rule, setRule] = useState<RoleRule>({ projectId: 0, statusId: 0 });
  const { roles } = props.settings;
  const addable = canAddRule(roles, rule);
  return (
    <Group>
      <p className="hint">{d.rolesHint}</p>
      <ul className="rules">
        {roles.map((r) => (
          <li key={`${r.projectId}:${r.statusId}`} className="setting">
            <span>{nameOf(props.projects, r.projectId)}</span>
            <span>{nameOf(props.statuses, r.statusId)}</span>
            <button
              type="button"
              className="ghost"
              aria-label={d.removeRule}
              data-tip={d.removeRule}
              onClick={() =>
                props.save({
                  ...props.settings,
                  roles: roles.filter((x) => x !== r),
                })
              }
            >
              ×
            </button>
          </li>
        ))}
      </ul>
      <div className="setting new-rule">
        <OptionPicker
          label={d.project}
          shown={
            rule.projectId === 0 ? null : nameOf(props.projects, rule.projectId)
          }
          current={rule.projectId === 0 ? null : rule.projectId}
          options={props.projects}
          onPick={(id) => setRule({ ...rule, projectId: Number(id) })}
        />
        <OptionPicker
          label={d.status}
          shown={
            rule.statusId === 0 ? null : nameOf(props.statuses, rule.statusId)
          }
          current={rule.statusId === 0 ? null : rule.statusId}
          options={props.statuses}
          onPick={(id) => setRule({ ...rule, statusId: Number(id) })}
        />
        <button
          type="button"
          disabled={!addable}
          onClick={() => {
            props.save({ ...props.settings, roles: [...roles, rule] });
            setRule({ projectId: 0, statusId: 0 });
          }}
        >
          {d.addRule}
        </button>
      </div>
    </Group>
  );
}
