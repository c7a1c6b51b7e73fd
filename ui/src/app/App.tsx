// SPDX-License-Identifier: MIT
// The page's root: start-up, the shared values, events, and which screen is on view.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  client,
  subscribe,
  type Plan,
  type Reminder,
  type Snapshot,
} from "../bridge";
import { getItem, noteBaseUrl, setItem } from "../common/localStore";
import { sameData } from "../common/sameData";
import {
  applyLanguage,
  chooseLanguage,
  setServer,
  usePage,
} from "../common/page";
import { reloadPins, sendPins } from "../common/pins";
import { useSharedStores } from "../common/shared";
import { isoDate, setOffDays } from "../i18n";
import { ConnectScreen } from "../features/connect";
import { CreateForm } from "../features/create";
import { UpdateSheet } from "../features/update";
import { DetailScreen } from "../features/detail";
import { ListScreen } from "../features/list";
import { ProposalList } from "../features/proposals";
import { SettingsScreen } from "../features/settings";
import { FeedbackForm, offersFeedback, updateHost } from "../features/feedback";
import {
  dueUnseen,
  isMorning,
  nextDue,
  noticeView,
  type ReportedView,
  type View,
} from "./root";

// How long a hidden page waits for a newer snapshot before it draws the one it holds.
const HIDDEN_SETTLE_MS = 1000;

export function App() {
  const { dict: d, lang } = usePage();
  const [snapshot, setSnapshot] = useState<Snapshot | null>(null);
  const [view, setView] = useState<View>({ kind: "queue" });
  const [now, setNow] = useState(() => Date.now());
  const [reminders, setReminderList] = useState<Reminder[]>([]);
  const [shown, setShown] = useState(false);
  const [plan, setPlanValue] = useState<Plan | null>(null);
  // What the back end sends again unchanged keeps the value the page holds: the list and the
  // plan that follow it are not made again.
  const setReminders = useCallback(
    (next: Reminder[]) =>
      setReminderList((was) => (sameData(was, next) ? was : next)),
    [],
  );
  const setPlan = useCallback(
    (next: Plan | null) =>
      setPlanValue((was) => (sameData(was, next) ? was : next)),
    [],
  );
  const [morning, setMorning] = useState(false);
  const [away, setAway] = useState<string | null>(null);
  const [widget, setWidget] = useState(false);
  const [feedbackOffered, setFeedbackOffered] = useState(false);
  // The view kind the feedback form reports as its screen, while it is open.
  const [feedbackScreen, setFeedbackScreen] = useState<ReportedView | null>(
    null,
  );
  // The last view before Settings: a report opened from Settings is about that one.
  const beforeSettings = useRef<ReportedView>("queue");
  const updating = useRef(false);
  const hadSnapshot = useRef(false);
  const lastHadAddress = useRef(false);
  // Off screen, a drawn list is not drawn for each snapshot: the newest snapshot and the plan
  // asked for it wait here, and the page draws them once it is on screen, or once no newer
  // snapshot has come for a while, so that a show after a quiet refresh has nothing to draw.
  const waiting = useRef<{ snapshot: Snapshot; plan?: Plan } | null>(null);
  const settling = useRef(0);
  useSharedStores();

  const drawWaiting = useCallback(() => {
    clearTimeout(settling.current);
    const held = waiting.current;
    waiting.current = null;
    if (held === null) return;
    // Drawn with the time it is drawn at: a show soon after finds its texts still true.
    setNow(Date.now());
    setSnapshot(held.snapshot);
    if (held.plan !== undefined) setPlan(held.plan);
  }, [setPlan]);

  const takeIn = useCallback(
    (snap: Snapshot) => {
      setOffDays(snap.offDays ?? []);
      const base = snap.baseUrl ?? null;
      noteBaseUrl(base);
      setServer(snap.server ?? "easy8", base);
      if (hadSnapshot.current && base !== null && !lastHadAddress.current)
        sendPins();
      const first = !hadSnapshot.current;
      hadSnapshot.current = true;
      lastHadAddress.current = base !== null;
      if (!first && document.visibilityState === "hidden") {
        const held: { snapshot: Snapshot; plan?: Plan } = { snapshot: snap };
        waiting.current = held;
        if (snap.state.kind !== "needsKey")
          client
            .plan()
            .then((p) => {
              held.plan = p;
            })
            .catch(() => undefined);
        clearTimeout(settling.current);
        settling.current = window.setTimeout(drawWaiting, HIDDEN_SETTLE_MS);
        return;
      }
      waiting.current = null;
      clearTimeout(settling.current);
      setSnapshot(snap);
    },
    [drawWaiting],
  );

  const askSnapshot = useCallback(() => {
    client
      .snapshot()
      .then(takeIn)
      .catch(() => undefined);
  }, [takeIn]);

  const askReminders = useCallback(() => {
    client
      .reminders()
      .then((list) => setReminders(Array.isArray(list) ? list : []))
      .catch(() => undefined);
  }, [setReminders]);

  useEffect(() => {
    // The store may have been restored from the back end after this module loaded.
    reloadPins();
    sendPins();
    applyLanguage(chooseLanguage())
      .then(askSnapshot)
      .catch(() => undefined);
    askReminders();
    client
      .widget()
      .then((on) => {
        setWidget(on);
        if (on) setShown(true);
      })
      .catch(() => undefined);
    client
      .feedbackContext()
      .then((ctx) => setFeedbackOffered(offersFeedback(ctx, updateHost)))
      .catch(() => undefined);
    const offs = [
      subscribe("snapshot", takeIn),
      subscribe("widget", (on) => {
        if (on) drawWaiting();
        setWidget(on);
      }),
      subscribe("popover-shown", (since) => {
        const today = new Date();
        if (isMorning(today, getItem("planMorning"))) {
          setItem("planMorning", isoDate(today));
          setMorning(true);
        }
        setAway(since);
        drawWaiting();
        setShown(true);
        setNow(Date.now());
        askReminders();
      }),
      subscribe("popover-hidden", () => {
        setShown(false);
        setMorning(false);
        setAway(null);
      }),
      subscribe("reminders", (list) => {
        setReminders(Array.isArray(list) ? list : []);
        setNow(Date.now());
      }),
      subscribe("notice-clicked", (payload) => {
        const next = noticeView(payload, updating.current);
        if (next) setView(next);
      }),
    ];
    const menu = (e: MouseEvent) => {
      const t = e.target as Element | null;
      if (!t?.closest("input, textarea")) e.preventDefault();
    };
    const onScreen = () => {
      if (document.visibilityState !== "hidden") drawWaiting();
    };
    document.addEventListener("contextmenu", menu);
    document.addEventListener("visibilitychange", onScreen);
    return () => {
      document.removeEventListener("contextmenu", menu);
      document.removeEventListener("visibilitychange", onScreen);
      clearTimeout(settling.current);
      for (const off of offs) void off.then((f) => f());
    };
  }, [askSnapshot, askReminders, takeIn, drawWaiting, setReminders]);

  // The clock: every 30 s while shown; hidden, only when a reminder falls due, for the tray
  // tooltip. Showing sets it anew.
  useEffect(() => {
    if (shown) {
      const timer = setInterval(() => setNow(Date.now()), 30000);
      return () => clearInterval(timer);
    }
    const at = nextDue(reminders, Date.now());
    if (at === null) return;
    const timer = setTimeout(
      () => setNow(Date.now()),
      Math.min(Math.max(0, at - Date.now()), 2 ** 31 - 1),
    );
    return () => clearTimeout(timer);
  }, [shown, reminders, now]);

  useEffect(() => {
    if (view.kind !== "settings") beforeSettings.current = view.kind;
  }, [view.kind]);

  // The tray tooltip follows the due, unseen reminders and the language.
  const due = dueUnseen(reminders, now);
  useEffect(() => {
    client.setTrayTooltip(d.trayTooltip(due)).catch(() => undefined);
  }, [due, lang, d]);

  // The plan follows the snapshot and the reminders, and the clock while shown.
  const planClock = shown ? now : 0;
  useEffect(() => {
    if (snapshot === null || snapshot.state.kind === "needsKey") return;
    let alive = true;
    client
      .plan()
      .then((p) => alive && setPlan(p))
      .catch(() => undefined);
    return () => {
      alive = false;
    };
  }, [snapshot, reminders, planClock]);

  useEffect(() => {
    document.documentElement.classList.toggle("widget", widget);
  }, [widget]);

  if (snapshot === null) return <div className="popover empty" />;
  if (snapshot.state.kind === "needsKey") {
    return (
      <div className="popover">
        <ConnectScreen onDone={askSnapshot} />
      </div>
    );
  }
  const back = () => setView({ kind: "queue" });
  return (
    <div className="popover">
      <ListScreen
        snapshot={snapshot}
        now={now}
        hidden={view.kind !== "queue"}
        shown={shown}
        reminders={reminders}
        plan={plan}
        morning={morning}
        away={away}
        widget={widget}
        onOpen={(id, handOver) => setView({ kind: "detail", id, handOver })}
        onSettings={() => setView({ kind: "settings" })}
        onCreate={() => setView({ kind: "create" })}
        {...(feedbackOffered
          ? { onFeedback: () => setFeedbackScreen("queue") }
          : {})}
        setPlan={setPlan}
        setReminders={setReminders}
        clearAway={() => setAway(null)}
        setMorning={setMorning}
      />
      {view.kind === "detail" && (
        <DetailScreen
          key={view.id}
          id={view.id}
          handOver={view.handOver}
          now={now}
          me={snapshot.me?.name ?? null}
          row={snapshot.items.find((i) => i.id === view.id) ?? null}
          shown={shown}
          widget={widget}
          reminders={reminders}
          setReminders={setReminders}
          onBack={back}
          onCreate={() => setView({ kind: "create" })}
          onOpen={(id, handOver) => setView({ kind: "detail", id, handOver })}
          proposals={<ProposalList issueId={view.id} now={new Date(now)} />}
          onUpdating={(on) => (updating.current = on)}
          sheet={(s) => <UpdateSheet {...s} />}
        />
      )}
      {view.kind === "settings" && (
        <SettingsScreen
          me={snapshot.me}
          now={now}
          widget={widget}
          onBack={back}
          onCreate={() => setView({ kind: "create" })}
          {...(feedbackOffered
            ? { onFeedback: () => setFeedbackScreen(beforeSettings.current) }
            : {})}
        />
      )}
      {view.kind === "create" && (
        <CreateForm
          me={snapshot.me}
          widget={widget}
          onBack={back}
          onOpen={(id) => setView({ kind: "detail", id, handOver: false })}
        />
      )}
      {feedbackScreen !== null && (
        <FeedbackForm
          screen={feedbackScreen}
          onClose={() => setFeedbackScreen(null)}
        />
      )}
    </div>
  );
}
