// SPDX-License-Identifier: MIT
// The ticket's facts, each changed in place: pickers for the named values, an input for the
// due date and the estimate.
import { useState, type ReactNode } from "react";
import type { Id, IssueDetail, UpdateOptions } from "../../bridge";
import { Avatar } from "../../common/components";
import { OptionPicker } from "../../common/OptionPicker";
import { usePage } from "../../common/page";
import { hoursText, nearDay, parseDate, tipDate } from "../../i18n";
import {
  dueEdit,
  estimateEdit,
  nameOf,
  type Fact,
  type FactValue,
} from "./logic";

function FactRow(p: {
  label: string;
  value: string;
  saving: boolean;
  children?: ReactNode;
  tip?: string;
}) {
  const { dict: d } = usePage();
  return (
    <div className="fact">
      <span className="label">{p.label}</span>
      <span
        className={p.value === "" ? "value unset" : "value"}
        data-tip={p.tip}
      >
        {p.children ?? (p.value === "" ? d.none : p.value)}
      </span>
      {p.saving && <span className="saving">{d.savingNow}</span>}
    </div>
  );
}

function InPlaceEditor(p: {
  kind: "date" | "hours";
  label: string;
  value: string;
  shown: string;
  onSave: (text: string) => boolean;
  onNone: () => void;
}) {
  const { dict: d } = usePage();
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(p.value);
  const [invalid, setInvalid] = useState(false);
  // At rest the value alone is drawn, so that no click meant for it clears it; "None" stands
  // apart beside the input.
  if (!editing) {
    return (
      <button
        type="button"
        className="link value-edit"
        aria-label={p.label}
        onClick={() => {
          setText(p.value);
          setInvalid(false);
          setEditing(true);
        }}
      >
        {p.shown === "" ? d.none : p.shown}
      </button>
    );
  }
  const leave = () => {
    if (p.onSave(text)) setEditing(false);
    else setInvalid(true);
  };
  return (
    <>
      <span className="inplace">
        <input
          autoFocus
          aria-label={p.label}
          aria-invalid={invalid || undefined}
          type={p.kind === "date" ? "date" : "text"}
          inputMode={p.kind === "hours" ? "decimal" : undefined}
          value={text}
          onChange={(e) => {
            setText(e.target.value);
            setInvalid(false);
          }}
          onBlur={leave}
          onKeyDown={(e) => {
            e.stopPropagation();
            if (e.key === "Enter") leave();
            if (e.key === "Escape") setEditing(false);
          }}
        />
        {p.shown !== "" && (
          <button
            type="button"
            className="link"
            // The input keeps the focus, so that leaving it saves nothing first.
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => {
              setEditing(false);
              p.onNone();
            }}
          >
            {d.none}
          </button>
        )}
      </span>
      {invalid && <span className="hint">{d.estimateHint}</span>}
    </>
  );
}

export function Facts(p: {
  item: IssueDetail["item"];
  options: UpdateOptions | null;
  me: string | null;
  saving: Fact | null;
  handOver: boolean;
  onChange: (fact: Fact, value: FactValue, reads: string) => void;
  onOpen: (id: Id) => void;
}) {
  const { dict: d } = usePage();
  const t = p.item;
  const o = p.options;
  const hasSprint = t.sprint !== undefined && t.sprint !== null;
  const hasPoints = t.storyPoints !== undefined && t.storyPoints !== null;
  const showSprint =
    hasSprint || ((o?.sprints ?? null) !== null && o?.sprints !== undefined);
  const showPoints =
    hasSprint ||
    hasPoints ||
    (o?.storyPoints !== undefined && o.storyPoints !== null);
  const estimate = t.estimatedHours ?? null;
  const estimateShown =
    estimate === null || estimate === 0
      ? ""
      : d.hoursUnit(hoursText(d, estimate));
  const due = t.dueDate ?? null;
  const dueShown =
    due === null ? "" : nearDay(d, parseDate(due) ?? new Date(due), new Date());
  const pick =
    (fact: Fact, list: { id: Id; name: string }[], current: Id | null) =>
    (id: number | string, name: string) => {
      if (typeof id !== "number" || id === current) return;
      p.onChange(fact, id, name || nameOf(list, id));
    };
  const people = o ? o.members.map((m) => ({ id: m.id, name: m.name })) : [];
  const suggested = o
    ? o.suggested.map((s) => ({ id: s.id, name: s.name, why: s.why }))
    : [];
  const authors =
    o && !o.members.some((m) => m.id === o.authorId)
      ? [{ id: o.authorId, name: t.author }, ...people]
      : people;
  const assigneeShown = t.assigneeIsMe ? d.you : (t.assignee ?? d.nobody);
  return (
    <section className="facts">
      <div className="group">
        <FactRow
          label={d.status}
          value={t.status}
          saving={p.saving === "status"}
        >
          {o && (
            <OptionPicker
              label={d.status}
              shown={t.status}
              current={o.statusId}
              options={o.statuses}
              onPick={pick("status", o.statuses, o.statusId)}
            />
          )}
        </FactRow>
        <FactRow
          label={d.priority}
          value={t.priority}
          saving={p.saving === "priority"}
        >
          {o && (
            <OptionPicker
              label={d.priority}
              shown={t.priority}
              current={o.priorityId}
              options={o.priorities}
              onPick={pick("priority", o.priorities, o.priorityId)}
            />
          )}
        </FactRow>
        <FactRow label={d.due} value={dueShown} saving={p.saving === "dueDate"}>
          {o && (
            <InPlaceEditor
              kind="date"
              label={d.due}
              value={due ?? ""}
              shown={dueShown}
              onSave={(text) => {
                const next = dueEdit(text, due);
                if (next !== null) p.onChange("dueDate", next, next);
                return true;
              }}
              onNone={() => p.onChange("dueDate", null, d.none)}
            />
          )}
        </FactRow>
        {showSprint && (
          <FactRow
            label={d.sprint}
            value={t.sprint?.name ?? ""}
            saving={p.saving === "sprint"}
          >
            {o && o.sprints && (
              <OptionPicker
                label={d.sprint}
                shown={t.sprint?.name ?? d.none}
                current={t.sprint?.id ?? 0}
                options={[{ id: 0, name: d.none }, ...o.sprints]}
                onPick={(id, name) => {
                  if (typeof id !== "number" || id === (t.sprint?.id ?? 0))
                    return;
                  p.onChange(
                    "sprint",
                    id === 0 ? null : id,
                    id === 0 ? d.none : name,
                  );
                }}
              />
            )}
          </FactRow>
        )}
        {showPoints && (
          <FactRow
            label={d.storyPoints}
            value={hasPoints ? hoursText(d, t.storyPoints ?? 0) : ""}
            saving={p.saving === "storyPoints"}
            {...(!hasSprint && !hasPoints ? { tip: d.pointsUnknownTip } : {})}
          >
            {!hasSprint && !hasPoints ? (
              d.pointsUnknown
            ) : o && o.storyPoints ? (
              <OptionPicker
                label={d.storyPoints}
                shown={hasPoints ? hoursText(d, t.storyPoints ?? 0) : d.none}
                current={hasPoints ? String(t.storyPoints) : "none"}
                options={[
                  { id: "none", name: d.none },
                  ...o.storyPoints.map((n) => ({
                    id: String(n),
                    name: hoursText(d, n),
                  })),
                ]}
                onPick={(id, name) => {
                  const value = id === "none" ? null : Number(id);
                  if (value === (t.storyPoints ?? null)) return;
                  p.onChange(
                    "storyPoints",
                    value,
                    value === null ? d.none : name,
                  );
                }}
              />
            ) : undefined}
          </FactRow>
        )}
        <FactRow
          label={d.estimate}
          value={estimateShown}
          saving={p.saving === "estimate"}
        >
          {o && (
            <InPlaceEditor
              kind="hours"
              label={d.estimate}
              value={
                estimate === null || estimate === 0
                  ? ""
                  : hoursText(d, estimate)
              }
              shown={estimateShown}
              onSave={(text) => {
                const edit = estimateEdit(text, estimate);
                if (edit.kind === "invalid") return false;
                if (edit.kind === "save" && edit.value !== null)
                  p.onChange(
                    "estimate",
                    edit.value,
                    d.hoursUnit(hoursText(d, edit.value)),
                  );
                return true;
              }}
              onNone={() => p.onChange("estimate", null, d.none)}
            />
          )}
        </FactRow>
      </div>
      <div className="group">
        <FactRow
          label={d.assignee}
          value={assigneeShown}
          saving={p.saving === "assignee"}
        >
          {o ? (
            <OptionPicker
              label={d.assignee}
              shown={assigneeShown}
              current={o.assigneeId}
              options={people}
              suggested={suggested}
              people
              openAtStart={p.handOver}
              onPick={pick("assignee", people, o.assigneeId)}
            >
              {t.assignee && (
                <Avatar name={t.assignee} small me={t.assigneeIsMe} />
              )}
              {assigneeShown}
            </OptionPicker>
          ) : (
            <>
              {t.assignee && (
                <Avatar name={t.assignee} small me={t.assigneeIsMe} />
              )}
              {assigneeShown}
            </>
          )}
        </FactRow>
        <FactRow
          label={d.author}
          value={t.author}
          saving={p.saving === "author"}
        >
          {o && (
            <OptionPicker
              label={d.author}
              shown={t.author}
              current={o.authorId}
              options={authors}
              people
              onPick={pick("author", authors, o.authorId)}
            />
          )}
        </FactRow>
        <FactRow label={d.parent} value={t.parent ? "#" : ""} saving={false}>
          {t.parent && (
            <button
              type="button"
              className="link"
              onClick={() => t.parent && p.onOpen(t.parent.id)}
            >
              #{t.parent.id} {t.parent.name}
            </button>
          )}
        </FactRow>
        <FactRow
          label={d.lastChange}
          value={tipDate(d, new Date(t.updatedOn))}
          saving={false}
        />
      </div>
    </section>
  );
}
