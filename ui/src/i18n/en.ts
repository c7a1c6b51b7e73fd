// SPDX-License-Identifier: MIT
import { two } from "./plural";

const WEEKDAYS = [
  "Sunday",
  "Monday",
  "Tuesday",
  "Wednesday",
  "Thursday",
  "Friday",
  "Saturday",
];
const MONTH_NAMES = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
];

const FIELD_NAMES: Record<string, string> = {
  status: "status",
  assignee: "assignee",
  priority: "priority",
  author: "author",
  sprint: "sprint",
  storyPoints: "story points",
  dueDate: "due date",
  estimate: "estimate",
};

function days(n: number): string {
  return two(n, "1 day", `${n} days`);
}

function normUsual(median: number, slow: number): string {
  if (slow === 0) return "usually the same day";
  if (median === slow)
    return slow === 1 ? `usually ${slow} day` : `usually ${slow} days`;
  return `usually ${median}-${slow} days`;
}

/** The English dictionary for a server display name ("Easy8" or "Redmine"). */
export function en(server: string) {
  return {
    // Fixed texts.
    now: "now",
    justNow: "just now",
    offline: "Offline",
    roleUnavailable: "Can't read a role rule's project",
    syncing: "Updating",
    checkNow: "Check now",
    installNow: "Install now",
    restartsApp: "Restarts the app",
    file: "File",
    refresh: "Refresh",
    keepOnDesktop: "Keep on desktop",
    settings: "Settings",
    filterTickets: "Search tickets",
    pinned: "Pinned",
    yourMove: "Your move",
    accept: "Not my move",
    acceptedLine: "Not your move, back on the next change",
    undo: "Undo",
    newestFirst: "Newest first",
    oldestFirst: "Oldest first",
    noMatch: "No matching tickets",
    nothingNeedsYou: "Nothing needs you right now",
    upForGrabs: "Up for grabs",
    updatedSection: "Updated",
    markAllRead: "Mark all read",
    inProgress: "In progress",
    everythingElse: "Everything else",
    changeKey: "Change key",
    editRules: "Edit rules",
    copied: "Copied",
    copyCode: "Copy",
    pin: "Pin",
    unpin: "Unpin",
    noOtherTickets: "No other tickets",
    decimalMark: ".",
    fillIn: "Fill in",
    openProposals: "Open",
    agentProposal: "Agent proposal",
    openInTeam: "Open in Korvatix",
    proposalComment: "Comment draft",
    proposalToday: "today",
    proposalYesterday: "yesterday",
    queue: "Queue",
    copyLink: "Copy link",
    linkCopied: "Link copied",
    status: "Status",
    priority: "Priority",
    due: "Due",
    none: "None",
    assignee: "Assignee",
    you: "You",
    nobody: "Nobody",
    author: "Author",
    lastChange: "Last change",
    parent: "Parent task",
    sprint: "Sprint",
    storyPoints: "Story points",
    pointsUnknown: "Unknown",
    estimate: "Estimate",
    estimateHint: "Enter hours, e.g. 2.5",
    less: "Less",
    sinceLastLook: "Since you last looked",
    resumeTitle: "Where you left off",
    resumeComment: "Your comment",
    description: "Description",
    showLess: "Show less",
    showMore: "Show more",
    noDescription: "No description",
    attachments: "Attachments",
    subtasks: "Subtasks",
    comments: "Comments",
    latestComment: "Latest comment",
    latestOnly: "Latest only",
    addReaction: "Add reaction",
    removeReaction: "Click to remove your reaction",
    reactionTone: "Skin tone",
    update: "Update",
    copySummary: "Copy summary",
    cancel: "Cancel",
    comment: "Comment",
    waitingToSend: "Waiting to be sent",
    waitsForConnection: "Waits for the connection",
    heldChanged: "The ticket changed in the meantime. Check it before sending.",
    sendAnyway: "Send anyway",
    discardChange: "Discard change",
    notSent: "Not sent",
    loading: "Loading",
    assignTo: "Assign to",
    current: "current",
    logTime: "Log time",
    timeSpent: "Time spent",
    timeFormat: "Use 1h 30m, 90m or 1.5",
    note: "Note",
    notePlaceholder: "Note, everyone on the ticket sees it",
    formatting: "Formatting",
    textBold: "Bold",
    textItalic: "Italic",
    textCode: "Code",
    textLink: "Link",
    listBullets: "Bulleted list",
    listNumbers: "Numbered list",
    listChecks: "Checklist",
    linkTicket: "Link a ticket",
    files: "Files",
    dropFiles: "Drop files here or paste a screenshot",
    sending: "Sending",
    send: "Send",
    searchPeopleLabel: "Search people",
    suggested: "Suggested",
    matching: "Matching",
    everyone: "Everyone",
    everyoneElse: "Everyone else",
    searchShort: "Search",
    noPeopleMatch: "No people match",
    mentionSomeone: "Mention someone",
    mentionCheckFailed: "Couldn't check the login. Try again.",
    noMatches: "No matches",
    usually: "usually",
    usuallyTakes: "usually takes it",
    usuallyGets: "usually gets these",
    dontSuggest: "Don't suggest this",
    notSuggesting: "Won't suggest this again",
    longerThanUsual: "longer than usual",
    newTicket: "New ticket",
    create: "Create",
    creating: "Creating",
    checking: "Checking",
    checkAndCreate: "Check and create",
    ticketTitle: "Title",
    optional: "optional",
    projectUnavailable: "Can't load this project. Pick another one.",
    discardDraft: "Discard draft",
    notCreated: "Not created",
    createUnchecked: "Not sure the ticket was created.",
    createAsNew: "Create as new",
    connectTitle: "Connect to Easy8 or Redmine",
    connectLede:
      "Paste your personal API key. You'll find it under My account, in the API access key panel.",
    openMyAccount: "Open my account",
    zqAddress: "Easy8 or Redmine address",
    addressPlaceholder: "https://tickets.example-company.com",
    httpAddressHint: "This address uses http, so the key is sent unencrypted.",
    apiKey: "API key",
    connecting: "Connecting",
    connect: "Connect",
    keepSavedKey: "Leave empty to keep the saved key",
    account: "Account",
    connectedAs: "Connected as",
    notConnected: "Not connected",
    newApiKey: "New API key",
    save: "Save",
    change: "Change",
    server: "Server",
    changeServer: "Change server",
    removeAndChange: "Remove and change",
    sync: "Sync",
    notifyTime: "Notifications and time",
    more: "More",
    checkForChanges: "Check for changes",
    notifications: "Notifications",
    notificationsSub: "Your move, reminders and missing hours",
    timeReminders: "Remind me to log my time",
    timeRemindersSub: "When a workday has less than 8 h",
    remindTimes: "Reminder times",
    removeTime: "Remove time",
    addTime: "Add a time",
    launchAtLogin: "Launch at login",
    hideNames: "Hide names in summaries",
    hideNamesSub: "Copy summary leaves out who did what",
    appearance: "Appearance",
    theme: "Theme",
    palette: "Palette",
    language: "Language",
    roles: "Roles",
    rolesHint:
      "Tickets entering these statuses in these projects count as your move.",
    removeRule: "Remove rule",
    learnedTitle: "Learned",
    learnedOwner: "Hidden: who usually gets these tickets",
    learnedBoth: "Hidden in both apps",
    learnedNone: "Nothing learned yet.",
    learnedPlanModel: "Fills free slots from your habits",
    learnedPlanRules:
      "On the fixed rules for now, they picked better this week",
    resetPlan: "Reset",
    planReset: "Plan history reset.",
    restoreLimit: "Restore the usual limit",
    limitRestored: "Usual notification limit restored.",
    suggestAgain: "Suggest again",
    forgetTime: "Forget",
    forgetAll: "Forget everything",
    forgetAllAsk:
      "Forget hidden suggestions, usual reminder times and the plan and proposal history?",
    forgetConfirm: "Forget",
    forgotAll: "Forgot everything.",
    shownAgain: "The suggestion will show again.",
    forgetFailed: "Could not save the change. The list shows what is stored.",
    project: "Project",
    addRule: "Add rule",
    about: "About",
    version: "Version",
    quitApp: "Quit Korvatix Ridi",
    quit: "Quit",
    feedback: "Feedback",
    feedbackRow: "Send feedback",
    feedbackNote: "Your feedback",
    feedbackDrop: "Drop or paste a screenshot",
    feedbackPicturesOnly: "Only PNG, JPEG or WebP pictures can be attached.",
    feedbackTooMany: "Up to 6 pictures.",
    feedbackLog: "Attach the app log",
    feedbackShow: "Show",
    feedbackHide: "Hide",
    feedbackContact: "Email for a reply (optional)",
    feedbackWhat: "What will be sent",
    feedbackApp: "App",
    feedbackSystem: "System",
    feedbackScreen: "Screen",
    feedbackInstall: "Install ID",
    feedbackClose: "Close",
    ticket: "Ticket",
    openInApp: "Open in default app",
    opening: "Opening",
    remindMe: "Remind me",
    pickDateTime: "Pick a date and time…",
    time: "Time",
    set: "Set",
    timePassed: "That time has passed",
    removeReminder: "Remove reminder",
    prevMonth: "Previous month",
    nextMonth: "Next month",
    reminders: "Reminders",
    scheduled: "Scheduled",
    done: "Done",
    later: "Later",
    setToday: "today",
    setYesterday: "yesterday",
    daysOff: "Days off",
    daysOffFile: ".ics file",
    daysOffNone: "The file has no days off.",
    daysOffCountry: "Country",
    daysOffRegion: "Region",
    daysOffWholeCountry: "Whole country",
    daysOffPending:
      "Holidays will be downloaded once you are online. Until then only weekends are off.",
    daysOffUnsupported:
      "There is no holiday data for this country, so only weekends are off.",
    daysOffLink: "Calendar link",
    daysOffUseLink: "Use link",
    daysOffLinkFailed: "Couldn't download the calendar. Check the link.",
    daysOffTooLarge: "The calendar is larger than 2 MB.",
    daysOffCountriesFailed: "Couldn't load the country list.",
    daysOffRetry: "Try again",
    planToday: "Plan for today",
    planTip:
      "Missed and today's due dates and the longest waits on you first, then reminders and due dates in the next two workdays. Within each group higher priority comes first, and a priority above normal moves a ticket to an earlier group.",
    planEmpty: "Plan for today: nothing waiting",
    planHint:
      "This is where tickets waiting on your move, reminders and due dates for today and the next two workdays will appear.",
    overdueChip: "overdue",
    tomorrow: "tomorrow",
    notToday: "Not today",
    showHeld: "Show",
    freshSince: "New since you last looked",
    savingNow: "Saving…",
    addedToToday: "Added to today's plan.",
    keptOnDesktop: "The window stays on the desktop.",
    sinceYesterday: "since yesterday",
    handOver: "Hand over…",
    handOverLabel: "Choose who takes this ticket over",
    moveReminder: "Move the reminder",
    usualTime: "Usual time",
    dontSuggestTime: "Don't suggest",
    dontSuggestLabel: "Don't suggest this time again",
    changeType: "Change type",
    bringBack: "Bring back",
    take: "Take",
    takeTitle: "Assign to me",
    waitingSection: "Waiting for a reply",

    // Records of texts.
    updates: {
      off: "Updates off",
      checking: "Checking for updates",
      upToDate: "Up to date",
      failed: "Update check failed",
    } as Record<string, string>,
    why: {
      author: "author",
      "was assignee": "was assignee",
      commented: "commented",
      you: "you",
      "usual owner": "usually gets these",
    } as Record<string, string>,
    themes: { system: "System", light: "Light", dark: "Dark" },
    palettes: {
      default: "Default",
      catppuccin: "Catppuccin",
      gruvbox: "Gruvbox",
      solarized: "Solarized",
      tokyonight: "Tokyo Night",
      warmburnout: "Warm Burnout",
    },
    feedbackKinds: {
      bug: "Bug",
      missing: "Missing",
      unclear: "Unclear",
      idea: "Idea",
    },
    feedbackPlaceholder: {
      bug: "What happened, and what did you do just before?",
      missing: "What do you need that the app does not do?",
      unclear: "Which part is unclear?",
      idea: "What would make your work easier?",
    },
    feedbackErrors: {
      offline: (host: string) =>
        `No connection to ${host}. Your text stays here.`,
      too_large: "The pictures and log come to more than 15 MB.",
      rate_limited: "Too many reports this hour. Try again later.",
      server: "The server did not accept the report. Try again later.",
      contact: "Check the email address for a reply.",
    },
    presets: {
      inHour: "In an hour",
      afternoon: "This afternoon",
      morning: "Tomorrow morning",
      monday: "Monday morning",
      nextWeek: "Next week",
    },
    daysOffChoices: {
      country: "Public holidays",
      none: "Weekends only",
      days: "From a calendar",
    },
    daysOffShort: {
      country: "Public holidays",
      none: "Weekends only",
      days: "From a calendar",
    },

    // Day and month tables.
    months: [
      "Jan",
      "Feb",
      "Mar",
      "Apr",
      "May",
      "Jun",
      "Jul",
      "Aug",
      "Sep",
      "Oct",
      "Nov",
      "Dec",
    ],
    weekdays: WEEKDAYS,
    weekdaysShort: ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"],
    weekdaysGrid: ["Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"],
    monthNames: MONTH_NAMES,
    dueDays: WEEKDAYS,
    sprintDays: WEEKDAYS.map((d) => `on ${d}`),
    sinceDay: WEEKDAYS,
    tipDays: ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"],

    // Texts that take values. Weekdays are passed as 0 (Sunday) to 6.
    hours: (n: string | number) => `${n} h`,
    days: (n: number) => `${n} d`,
    ago: (span: string) => `${span} ago`,
    updated: (when: string) => `Updated ${when}`,
    offlineSince: (time: string) => `Offline · last updated ${time}`,
    keyRejected: "API key rejected",
    installsOnClose: (version: string) =>
      `${version} installs when you close this`,
    updateTo: (version: string) => `Update to ${version}`,
    installingVersion: (version: string) => `Installing ${version}…`,
    moreChanges: (n: number) => `${n} more ${two(n, "change", "changes")}`,
    awayLine: (n: number) =>
      `While you were away: ${n} new ${two(n, "ticket", "tickets")}`,
    awayTip: (moves: number, changes: number) =>
      [
        moves === 0
          ? ""
          : moves === 1
            ? "1 ticket waits for your move"
            : `${moves} tickets wait for your move`,
        changes === 0
          ? ""
          : changes === 1
            ? "1 new change"
            : `${changes} new changes`,
      ]
        .filter((p) => p !== "")
        .join(", "),
    copyId: (id: number) => `Copy #${id}`,
    kicker: (tracker: string, project: string) => `${tracker} in ${project}`,
    inEasyRedmine: `In ${server}`,
    searchingEasyRedmine: `Searching ${server}`,
    searchFailed: `Could not search ${server}`,
    timeShortOn: (h: string, weekday: number) =>
      `My time: ${h} h missing on ${WEEKDAYS[weekday] ?? ""}`,
    timeShortToday: (h: string) => `My time: ${h} h missing today`,
    timeShortDays: (n: number) =>
      `My time: time missing on ${n} ${two(n, "day", "days")}`,
    proposalsWaiting: (n: number) =>
      `${n} ${two(n, "proposal", "proposals")} from agents`,
    proposalsComing: (n: number, day: string) =>
      `${n} ${two(n, "proposal", "proposals")} for ${day}`,
    alsoComing: (n: number, day: string) => `${n} for ${day}`,
    proposalsMore: (n: number) => `and ${n} more`,
    proposalLog: (h: string, day: string, comment: string | null) =>
      `Log ${h} h, ${day}` + (comment ? `: ${comment}` : ""),
    proposalEstimate: (h: string, now: string | null) =>
      `Estimate ${h} h (now ${now === null ? "none" : `${now} h`})`,
    proposalPoints: (points: string, now: string | null) =>
      `Story points: ${points}` + (now === null ? "" : ` (now ${now})`),
    proposalHandOff: (person: string, status: string | null) =>
      `Hand off to ${person}` + (status ? `, status ${status}` : ""),
    proposalNudge: (person: string) => `Nudge ${person}`,
    proposalReminder: (moment: string) => `Remind me: ${moment}`,
    proposalNote: (line: string) => `Note: ${line}`,
    proposalNewIssue: (title: string) => `New ticket: ${title}`,
    proposalSet: (field: string, value: string, now: string | null) =>
      `${field}: ${value}` + (now === null ? "" : ` (now ${now})`),
    proposalRevisedMeta: (ago: string) => `revised by the agent ${ago}`,
    openInEasyRedmine: `Open in ${server}`,
    reasonAt: (text: string, ago: string) => `${text} ${ago}`,
    notChanged: (field: string) =>
      `${server} did not change the ${FIELD_NAMES[field] ?? field}.`,
    pointsUnknownTip: `${server} reports story points only for tickets in a sprint.`,
    hoursUnit: (h: string) => `${h} h`,
    resumeTime: (h: string) => `Your time: ${h} h`,
    showAll: (n: number) => `Show all ${n}`,
    closedOf: (closed: number, all: number) => `${closed} of ${all} closed`,
    allComments: (n: number) => `All ${n}`,
    timeNotLogged: (error: string) =>
      `The ticket was updated, but the time was not logged: ${error}`,
    replyTo: (id: number) => `Reply to #${id}`,
    changesWaiting: (n: number) =>
      n === 1 ? "1 change waiting" : `${n} changes waiting`,
    heldUnsure: `It may have reached ${server} already. Check the ticket before sending again.`,
    assignToWho: (name: string) => `Assign to ${name}`,
    remove: (name: string) => `Remove ${name}`,
    searchPeople: (n: number) => `Search ${n} people`,
    cantMention: `Can't mention: ${server} doesn't share this person's login`,
    usualNextTip: (count: number, of: number, status: string) =>
      `${count} of the last ${of} moves from ${status}`,
    receiverTip: (count: number, of: number, status: string) =>
      `${count} of the last ${of} moves to ${status} went to this person`,
    ownerTip: (count: number, of: number, tracker: string) =>
      `${count} of the last ${of} ${tracker} tickets in this project`,
    usualUpTo: (d: number) =>
      d === 1 ? "usually up to 1 day" : `usually up to ${d} days`,
    normWhy: (median: number, slow: number, status: string, now: number) =>
      `${normUsual(median, slow)} in ${status} in this project, now ${days(now)}`,
    normLine: (stay: string, why: string) =>
      `${stay.charAt(0).toUpperCase()}${stay.slice(1)}: ${why}`,
    createdTicket: (id: number) => `Created #${id}`,
    finishInQo: `Finish in ${server}`,
    createOffline: `No connection to ${server}. The draft is kept.`,
    createForbidden: (project: string) =>
      `You can't create tickets in ${project}.`,
    createUnsure: `${server} did not answer, and none of your new tickets has this title. Try again.`,
    foundEarlier: (id: number) =>
      `The first version is in ${server} as #${id}. Later changes were not sent.`,
    openFound: (id: number) => `Open #${id}`,
    keyStored: (host: string | null) =>
      `Stored in your system keychain. Sent only to ${host ?? "your server"}.`,
    serverWipe: (host: string) =>
      `Data from ${host} will be removed from this computer.`,
    every: (n: number) => (n === 1 ? "Every minute" : `Every ${n} minutes`),
    rulesCount: (n: number) => `${n} ${two(n, "rule", "rules")}`,
    learnedNext: (status: string) =>
      `Hidden: usual next status after ${status}`,
    learnedReceiver: (from: string, to: string) =>
      `Hidden: who usually takes ${from} → ${to}`,
    learnedRole: (project: string, status: string) =>
      `Hidden: role proposal (${project}, ${status})`,
    learnedRoleMe: (status: string) => `Hidden: your role proposal (${status})`,
    learnedTime: (time: string) => `Usual reminder time: ${time}`,
    learnedTimeWhy: (n: number) => `Chosen ${n} times in the last 8 weeks`,
    learnedPlan: (n: number) =>
      `Plan for today: ${n} ${two(n, "observation", "observations")}`,
    learnedPlanCold: (n: number) =>
      `Learning until the app has ${n} ${two(n, "observation", "observations")}`,
    learnedHits: (hit: number, shown: number) =>
      `Suggestions you worked on in the last 4 weeks: ${hit} of ${shown}`,
    promisedLine: (word: string) => `Your comment: “${word}”`,
    promisedWhy: (date: string) => `Your comment from ${date}`,
    learnedLimit: (n: number) => `Your move: up to ${n} notifications a day`,
    learnedLimitWhy: (ignored: number, total: number, d: number) =>
      `${ignored} of ${total} in the last ${d} days got no reaction`,
    forgotTime: (time: string) => `Forgot ${time}.`,
    feedbackSent: (id: string) => `Sent as ${id}. Thank you!`,
    reminderOn: (moment: string) => `Reminder: ${moment}`,
    remindConfirm: (when: string) => `I'll remind you ${when}`,
    yesterdayAt: (time: string) => `yesterday ${time}`,
    inMinutes: (n: number) => (n === 1 ? "in 1 minute" : `in ${n} minutes`),
    inHours: (n: number) => (n === 1 ? "in an hour" : `in ${n} hours`),
    tomorrowAt: (time: string) => `tomorrow at ${time}`,
    onDayAt: (weekday: number, time: string) =>
      `on ${WEEKDAYS[weekday] ?? ""} at ${time}`,
    onDateAt: (date: string, time: string) => `on ${date} at ${time}`,
    forDay: (weekday: number, time: string) =>
      `${time} on ${WEEKDAYS[weekday] ?? ""}`,
    forDate: (date: string, time: string) => `${time} on ${date}`,
    setOnDay: (weekday: number) => `on ${WEEKDAYS[weekday] ?? ""}`,
    setOnDate: (date: string) => `on ${date}`,
    dueStrip: (when: string, set: string) => `Reminder for ${when}, set ${set}`,
    trayTooltip: (n: number) =>
      n === 0
        ? "Korvatix Ridi"
        : n === 1
          ? "Korvatix Ridi, 1 reminder"
          : `Korvatix Ridi, ${n} reminders`,
    daysOffCount: (n: number, date: string) =>
      `${n} ${two(n, "day", "days")} until ${date}`,
    daysOffEnded: (date: string) =>
      `The file ends on ${date}. Load a newer one.`,
    daysOffE8: (name: string | null) =>
      name ? `From ${server}: ${name}` : `From ${server}`,
    daysOffFallback: `When ${server} has no days off`,
    daysOffPublicCount: (n: number, year: number) =>
      `${n} ${two(n, "day", "days")} off in ${year}`,
    moreInQueue: (n: number) =>
      `${n} more ${two(n, "ticket", "tickets")} in the queue`,
    dateLine: (weekday: number, day: number, month: number) =>
      `${WEEKDAYS[weekday] ?? ""}, ${day} ${MONTH_NAMES[month] ?? ""}`,
    dueLine: (day: string) => `Due ${day}`,
    dueChip: (day: string) => `due ${day}`,
    overdueSince: (day: string) => `Overdue since ${day}`,
    dueWhy: (date: string) => `Due date: ${date}`,
    sprintLine: (day: string, n: number) =>
      `Sprint ends ${day}: ${n} open ${two(n, "ticket", "tickets")} of yours.`,
    sprintMore: (n: number) => `and ${n} more ${two(n, "ticket", "tickets")}`,
    sprintWhy: (name: string, date: string) => `${name}, last workday ${date}`,
    dueSuffix: (day: string) => `, due ${day}`,
    notTodayLabel: (tomorrow: boolean): string =>
      tomorrow
        ? "Hide from the plan until tomorrow"
        : "Hide from the plan until Monday",
    hiddenUntil: (tomorrow: boolean): string =>
      tomorrow
        ? "Ticket hidden until tomorrow."
        : "Ticket hidden until Monday.",
    waitsOnYouSince: (moment: string) => `Waiting on you since ${moment}`,
    waitsForYourMove: (d: number) =>
      d === 0
        ? "Waiting for your move since today"
        : d === 1
          ? "Waiting for your move for 1 working day"
          : `Waiting for your move for ${d} working days`,
    heldLine: (n: number) => `${n} ${two(n, "ticket", "tickets")} updated,`,
    inPlanFor: (n: number) => `In the plan for ${n} days, no change`,
    inPlanSince: (day: string) => `In the plan since ${day}, no change`,
    fillTime: (day: string, h: string) => `Your time: ${day} ${h} h`,
    fillOpened: (day: string) => `Opened ${day}`,
    fillPriority: (priority: string) => `Priority: ${priority}`,
    fillStatus: (d: number, status: string) =>
      `${d} ${two(d, "day", "days")} in ${status}`,
    fillProject: (project: string) => `You often work on: ${project}`,
    fillWeekday: (weekday: number, name: string) =>
      `On ${WEEKDAYS[weekday % 7] ?? ""}s you usually work on: ${name}`,
    fillInStatus: (status: string) => `You often handle tickets in ${status}`,
    fillTracker: (tracker: string) => `You often handle: ${tracker}`,
    inPlanWhy: (date: string) =>
      `First in your plan on ${date}. No entry from you since.`,
    pushedLine: (n: number) => `Reminder pushed ${n} times`,
    pushedOn: (dates: string[]) => `Pushed: ${dates.join(", ")}.`,
    learnedPreset: (day: string, time: string) => `${day}, ${time}`,
    usualWhy: (n: number) => `Usual: chosen ${n} times in the last 8 weeks`,
    putOff: (n: number, tomorrow: boolean | null) =>
      tomorrow === null
        ? `Put off: ${n}`
        : tomorrow
          ? `Put off until tomorrow: ${n}`
          : `Put off until Monday: ${n}`,
    takeFailed: (error: string) => `Couldn't assign the ticket: ${error}`,
    putOffAt: (moment: string) => `Put off: ${moment}`,
    waitingSince: (n: number) =>
      n === 1
        ? `You asked ${n} working day ago`
        : `You asked ${n} working days ago`,
  };
}

export type Dict = ReturnType<typeof en>;
