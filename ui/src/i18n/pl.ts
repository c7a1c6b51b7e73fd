// SPDX-License-Identifier: MIT
import type { Dict } from "./en";
import { plPlural, two } from "./plural";

const WEEKDAYS = [
  "niedziela",
  "poniedziałek",
  "wtorek",
  "środa",
  "czwartek",
  "piątek",
  "sobota",
];
const ON_DAY = [
  "w niedzielę",
  "w poniedziałek",
  "we wtorek",
  "w środę",
  "w czwartek",
  "w piątek",
  "w sobotę",
];
const ACCUSATIVE = [
  "niedzielę",
  "poniedziałek",
  "wtorek",
  "środę",
  "czwartek",
  "piątek",
  "sobotę",
];
const MONTHS_GENITIVE = [
  "stycznia",
  "lutego",
  "marca",
  "kwietnia",
  "maja",
  "czerwca",
  "lipca",
  "sierpnia",
  "września",
  "października",
  "listopada",
  "grudnia",
];
const ON_WEEKDAYS = [
  "W niedziele",
  "W poniedziałki",
  "We wtorki",
  "W środy",
  "W czwartki",
  "W piątki",
  "W soboty",
];

const FIELD_NAMES: Record<string, string> = {
  status: "statusu",
  assignee: "osoby przypisanej",
  priority: "priorytetu",
  author: "autora",
  sprint: "sprintu",
  storyPoints: "story points",
  dueDate: "terminu",
  estimate: "szacowanego czasu",
};

function normUsual(median: number, slow: number): string {
  if (slow === 0) return "zwykle tego samego dnia";
  if (median === slow) return `zwykle ${slow} ${two(slow, "dzień", "dni")}`;
  return `zwykle ${median}-${slow} dni`;
}

/** The Polish dictionary for a server display name ("Easy8" or "Redmine"). */
export function pl(server: string): Dict {
  return {
    now: "teraz",
    justNow: "przed chwilą",
    offline: "Brak połączenia",
    roleUnavailable: "Jedna z reguł wskazuje niedostępny projekt",
    syncing: "Odświeżanie",
    checkNow: "Sprawdź teraz",
    installNow: "Zainstaluj teraz",
    restartsApp: "Aplikacja uruchomi się ponownie",
    file: "Plik",
    refresh: "Odśwież",
    keepOnDesktop: "Zostaw na pulpicie",
    settings: "Ustawienia",
    filterTickets: "Szukaj zgłoszeń",
    pinned: "Przypięte",
    yourMove: "Twój ruch",
    accept: "Nie mój ruch",
    acceptedLine: "Nie twój ruch, wróci przy następnej zmianie",
    undo: "Cofnij",
    newestFirst: "Najnowsze najpierw",
    oldestFirst: "Najstarsze najpierw",
    noMatch: "Brak pasujących zgłoszeń",
    nothingNeedsYou: "Nic teraz na Ciebie nie czeka",
    upForGrabs: "Do wzięcia",
    updatedSection: "Nowe zmiany",
    markAllRead: "Oznacz wszystkie jako przeczytane",
    inProgress: "W toku",
    everythingElse: "Wszystko inne",
    changeKey: "Zmień klucz",
    editRules: "Edytuj reguły",
    copied: "Skopiowano",
    copyCode: "Kopiuj",
    pin: "Przypnij",
    unpin: "Odepnij",
    noOtherTickets: "Brak innych zgłoszeń",
    decimalMark: ",",
    fillIn: "Uzupełnij",
    openProposals: "Otwórz",
    agentProposal: "Propozycja agenta",
    openInTeam: "Otwórz w Korvatixu",
    proposalComment: "Szkic komentarza",
    proposalToday: "dziś",
    proposalYesterday: "wczoraj",
    queue: "Kolejka",
    copyLink: "Kopiuj link",
    linkCopied: "Skopiowano link",
    status: "Status",
    priority: "Priorytet",
    due: "Termin",
    none: "Brak",
    assignee: "Przypisane do",
    you: "Ty",
    nobody: "Nikt",
    author: "Autor",
    lastChange: "Ostatnia zmiana",
    parent: "Zadanie nadrzędne",
    sprint: "Sprint",
    storyPoints: "Story pointy",
    pointsUnknown: "Nieznane",
    estimate: "Szacowany czas",
    estimateHint: "Wpisz liczbę godzin, np. 2,5",
    less: "Mniej",
    sinceLastLook: "Od ostatniego spojrzenia",
    resumeTitle: "Tu skończyłeś",
    resumeComment: "Twój komentarz",
    description: "Opis",
    showLess: "Pokaż mniej",
    showMore: "Pokaż więcej",
    noDescription: "Brak opisu",
    attachments: "Załączniki",
    subtasks: "Podzadania",
    comments: "Komentarze",
    latestComment: "Ostatni komentarz",
    latestOnly: "Tylko ostatni",
    addReaction: "Dodaj reakcję",
    removeReaction: "Kliknij, aby usunąć swoją reakcję",
    reactionTone: "Odcień skóry",
    update: "Aktualizuj",
    copySummary: "Kopiuj podsumowanie",
    cancel: "Anuluj",
    comment: "Komentarz",
    waitingToSend: "Czeka na wysłanie",
    waitsForConnection: "Czeka na połączenie",
    heldChanged:
      "Zgłoszenie zmieniło się w międzyczasie. Sprawdź je przed wysłaniem.",
    sendAnyway: "Wyślij mimo to",
    discardChange: "Odrzuć zmianę",
    notSent: "Nie wysłano",
    loading: "Wczytywanie",
    assignTo: "Przypisz do",
    current: "obecnie",
    logTime: "Zaloguj czas",
    timeSpent: "Przepracowany czas",
    timeFormat: "Wpisz 1h 30m, 90m albo 1,5",
    note: "Notatka",
    notePlaceholder: "Notatka widoczna dla wszystkich uczestników zgłoszenia",
    formatting: "Formatowanie",
    textBold: "Pogrubienie",
    textItalic: "Kursywa",
    textCode: "Kod",
    textLink: "Link",
    listBullets: "Lista punktowana",
    listNumbers: "Lista numerowana",
    listChecks: "Lista zadań",
    linkTicket: "Wstaw zgłoszenie",
    files: "Pliki",
    dropFiles: "Upuść tu pliki albo wklej zrzut ekranu",
    sending: "Wysyłanie",
    send: "Wyślij",
    searchPeopleLabel: "Szukaj osób",
    suggested: "Sugerowane",
    matching: "Pasujące",
    everyone: "Wszyscy",
    everyoneElse: "Pozostali",
    searchShort: "Szukaj",
    noPeopleMatch: "Brak pasujących osób",
    mentionSomeone: "Oznacz kogoś",
    mentionCheckFailed: "Nie udało się sprawdzić loginu. Spróbuj jeszcze raz.",
    noMatches: "Brak wyników",
    usually: "zwykle",
    usuallyTakes: "zwykle przejmuje",
    usuallyGets: "zwykle dostaje takie zgłoszenia",
    dontSuggest: "Nie podpowiadaj tego",
    notSuggesting: "Nie będzie więcej podpowiadane",
    longerThanUsual: "dłużej niż zwykle",
    newTicket: "Nowe zgłoszenie",
    create: "Utwórz",
    creating: "Tworzenie",
    checking: "Sprawdzanie",
    checkAndCreate: "Sprawdź i utwórz",
    ticketTitle: "Tytuł",
    optional: "opcjonalnie",
    projectUnavailable: "Nie da się wczytać tego projektu. Wybierz inny.",
    discardDraft: "Odrzuć szkic",
    notCreated: "Nie utworzono",
    createUnchecked: "Nie wiadomo, czy zgłoszenie zostało utworzone.",
    createAsNew: "Utwórz jako nowe",
    connectTitle: "Połącz z Easy8 lub Redmine",
    connectLede:
      "Wklej swój osobisty klucz API. Znajdziesz go w sekcji Moje konto, w panelu Klucz dostępu do API.",
    openMyAccount: "Otwórz moje konto",
    zqAddress: "Adres Easy8 lub Redmine",
    addressPlaceholder: "https://zgloszenia.przyklad-firma.pl",
    httpAddressHint:
      "Adres zaczyna się od http, więc klucz zostanie wysłany bez szyfrowania.",
    apiKey: "Klucz API",
    connecting: "Łączenie",
    connect: "Połącz",
    keepSavedKey: "Zostaw puste, aby użyć zapisanego klucza",
    account: "Konto",
    connectedAs: "Połączono jako",
    notConnected: "Brak połączenia",
    newApiKey: "Nowy klucz API",
    save: "Zapisz",
    change: "Zmień",
    server: "Serwer",
    changeServer: "Zmień serwer",
    removeAndChange: "Usuń i zmień",
    sync: "Synchronizacja",
    notifyTime: "Powiadomienia i czas",
    more: "Więcej",
    checkForChanges: "Sprawdzaj zmiany",
    notifications: "Powiadomienia",
    notificationsSub: "Twój ruch, przypomnienia i brakujące godziny",
    timeReminders: "Przypominaj o logowaniu czasu",
    timeRemindersSub: "Gdy w dniu roboczym wpisano mniej niż 8 h",
    remindTimes: "Godziny przypomnień",
    removeTime: "Usuń godzinę",
    addTime: "Dodaj godzinę",
    launchAtLogin: "Uruchamiaj po zalogowaniu",
    hideNames: "Ukrywaj nazwiska w podsumowaniach",
    hideNamesSub: "Kopiowane podsumowanie pomija, kto co zrobił",
    appearance: "Wygląd",
    theme: "Motyw",
    palette: "Paleta",
    language: "Język",
    roles: "Role",
    rolesHint:
      "Zgłoszenia, które trafią do tych statusów w tych projektach, czekają na Twój ruch.",
    removeRule: "Usuń regułę",
    learnedTitle: "Zapamiętane",
    learnedOwner: "Ukryte: kto zwykle dostaje te zgłoszenia",
    learnedBoth: "Ukryta w obu aplikacjach",
    learnedNone: "Nic jeszcze nie zapamiętano.",
    learnedPlanModel: "Uzupełnia wolne miejsca według Twoich nawyków",
    learnedPlanRules:
      "Na razie według stałych reguł, w tym tygodniu trafiały lepiej",
    resetPlan: "Wyzeruj",
    planReset: "Wyzerowano historię planu.",
    restoreLimit: "Przywróć zwykły limit",
    limitRestored: "Przywrócono zwykły limit powiadomień.",
    suggestAgain: "Podpowiadaj znowu",
    forgetTime: "Zapomnij",
    forgetAll: "Zapomnij wszystko",
    forgetAllAsk:
      "Zapomnieć ukryte podpowiedzi, zwykłe godziny przypomnień oraz historię planu i propozycji?",
    forgetConfirm: "Zapomnij",
    forgotAll: "Zapomniano wszystko.",
    shownAgain: "Podpowiedź znowu się pojawi.",
    forgetFailed:
      "Nie udało się zapisać zmiany. Lista pokazuje to, co jest zapisane.",
    project: "Projekt",
    addRule: "Dodaj regułę",
    about: "O aplikacji",
    version: "Wersja",
    quitApp: "Zakończ Korvatix Ridi",
    quit: "Zakończ",
    feedback: "Uwagi",
    feedbackRow: "Wyślij uwagi",
    feedbackNote: "Twoje uwagi",
    feedbackDrop: "Upuść albo wklej zrzut ekranu",
    feedbackPicturesOnly: "Można dołączyć tylko obrazy PNG, JPEG lub WebP.",
    feedbackTooMany: "Najwyżej 6 obrazów.",
    feedbackLog: "Dołącz dziennik aplikacji",
    feedbackShow: "Pokaż",
    feedbackHide: "Ukryj",
    feedbackContact: "E-mail do odpowiedzi (opcjonalnie)",
    feedbackWhat: "Co zostanie wysłane",
    feedbackApp: "Aplikacja",
    feedbackSystem: "System",
    feedbackScreen: "Ekran",
    feedbackInstall: "Identyfikator instalacji",
    feedbackClose: "Zamknij",
    ticket: "Zgłoszenie",
    openInApp: "Otwórz w domyślnej aplikacji",
    opening: "Otwieranie",
    remindMe: "Przypomnij mi",
    pickDateTime: "Wybierz datę i godzinę…",
    time: "Godzina",
    set: "Ustaw",
    timePassed: "Ta godzina już minęła",
    removeReminder: "Usuń przypomnienie",
    prevMonth: "Poprzedni miesiąc",
    nextMonth: "Następny miesiąc",
    reminders: "Przypomnienia",
    scheduled: "Zaplanowane",
    done: "Gotowe",
    later: "Później",
    setToday: "dziś",
    setYesterday: "wczoraj",
    daysOff: "Dni wolne",
    daysOffFile: "Plik .ics",
    daysOffNone: "Plik nie zawiera dni wolnych.",
    daysOffCountry: "Kraj",
    daysOffRegion: "Region",
    daysOffWholeCountry: "Cały kraj",
    daysOffPending:
      "Święta zostaną pobrane po połączeniu z internetem. Do tego czasu wolne są tylko weekendy.",
    daysOffUnsupported:
      "Dla tego kraju nie ma danych o świętach, więc wolne są tylko weekendy.",
    daysOffLink: "Link do kalendarza",
    daysOffUseLink: "Użyj linku",
    daysOffLinkFailed: "Nie udało się pobrać kalendarza. Sprawdź link.",
    daysOffTooLarge: "Kalendarz jest większy niż 2 MB.",
    daysOffCountriesFailed: "Nie udało się pobrać listy krajów.",
    daysOffRetry: "Spróbuj ponownie",
    planToday: "Plan na dziś",
    planTip:
      "Najpierw przekroczone i dzisiejsze terminy oraz zgłoszenia, które najdłużej czekają na Ciebie, potem przypomnienia i terminy na dwa najbliższe dni robocze. W każdej grupie wyżej stoją zgłoszenia o wyższym priorytecie, a priorytet wyższy niż zwykły przenosi zgłoszenie do wcześniejszej grupy.",
    planEmpty: "Plan na dziś: nic nie czeka",
    planHint:
      "Tu trafią zgłoszenia czekające na Twój ruch, przypomnienia oraz terminy z dziś i dwóch kolejnych dni roboczych.",
    overdueChip: "po terminie",
    tomorrow: "jutro",
    notToday: "Nie dziś",
    showHeld: "Pokaż",
    freshSince: "Nowe od ostatniego spojrzenia",
    savingNow: "Zapisywanie…",
    addedToToday: "Dodane do planu na dziś.",
    keptOnDesktop: "Okno zostaje na pulpicie.",
    sinceYesterday: "od wczoraj",
    handOver: "Przekaż…",
    handOverLabel: "Wybierz, kto przejmie to zgłoszenie",
    moveReminder: "Przesuń przypomnienie",
    usualTime: "Zwykła godzina",
    dontSuggestTime: "Nie podpowiadaj",
    dontSuggestLabel: "Nie podpowiadaj więcej tej godziny",
    changeType: "Zmień typ",
    bringBack: "Przywróć",
    take: "Biorę",
    takeTitle: "Przypisz do mnie",
    waitingSection: "Czekam na odpowiedź",

    updates: {
      off: "Aktualizacje wyłączone",
      checking: "Sprawdzanie aktualizacji",
      upToDate: "Aktualna wersja",
      failed: "Nie udało się sprawdzić aktualizacji",
    },
    why: {
      author: "autor zgłoszenia",
      "was assignee": "poprzedni wykonawca",
      commented: "w komentarzach",
      you: "Ty",
      "usual owner": "zwykle dostaje takie zgłoszenia",
    },
    themes: { system: "Systemowy", light: "Jasny", dark: "Ciemny" },
    palettes: {
      default: "Domyślna",
      catppuccin: "Catppuccin",
      gruvbox: "Gruvbox",
      solarized: "Solarized",
      tokyonight: "Tokyo Night",
      warmburnout: "Warm Burnout",
    },
    feedbackKinds: {
      bug: "Błąd",
      missing: "Brakuje",
      unclear: "Niejasne",
      idea: "Pomysł",
    },
    feedbackPlaceholder: {
      bug: "Co się stało i co było tuż przed tym?",
      missing: "Czego brakuje w aplikacji?",
      unclear: "Co jest niejasne?",
      idea: "Co ułatwiłoby Ci pracę?",
    },
    feedbackErrors: {
      offline: (host: string) =>
        `Brak połączenia z ${host}. Tekst zostaje tutaj.`,
      too_large: "Obrazy i dziennik mają razem więcej niż 15 MB.",
      rate_limited: "Za dużo uwag wysłanych w tej godzinie. Spróbuj później.",
      server: "Serwer nie przyjął uwagi. Spróbuj później.",
      contact: "Sprawdź adres do odpowiedzi.",
    },
    presets: {
      inHour: "Za godzinę",
      afternoon: "Dziś po południu",
      morning: "Jutro rano",
      monday: "W poniedziałek rano",
      nextWeek: "W przyszłym tygodniu",
    },
    daysOffChoices: {
      country: "Dni ustawowo wolne",
      none: "Tylko weekendy",
      days: "Z kalendarza",
    },
    daysOffShort: {
      country: "Ustawowe",
      none: "Tylko weekendy",
      days: "Z kalendarza",
    },

    months: [
      "sty",
      "lut",
      "mar",
      "kwi",
      "maj",
      "cze",
      "lip",
      "sie",
      "wrz",
      "paź",
      "lis",
      "gru",
    ],
    weekdays: WEEKDAYS,
    weekdaysShort: ["niedz.", "pon.", "wt.", "śr.", "czw.", "pt.", "sob."],
    weekdaysGrid: ["pn", "wt", "śr", "cz", "pt", "so", "nd"],
    monthNames: [
      "Styczeń",
      "Luty",
      "Marzec",
      "Kwiecień",
      "Maj",
      "Czerwiec",
      "Lipiec",
      "Sierpień",
      "Wrzesień",
      "Październik",
      "Listopad",
      "Grudzień",
    ],
    dueDays: ON_DAY,
    sprintDays: ON_DAY,
    sinceDay: [
      "niedzieli",
      "poniedziałku",
      "wtorku",
      "środy",
      "czwartku",
      "piątku",
      "soboty",
    ],
    tipDays: ["nd", "pn", "wt", "śr", "czw", "pt", "sob"],

    hours: (n) => `${n} godz.`,
    days: (n) => `${n} ${two(n, "dzień", "dni")}`,
    ago: (span) => `${span} temu`,
    updated: (when) => `Odświeżono ${when}`,
    offlineSince: (time) => `Brak połączenia, ostatnio odświeżono o ${time}`,
    keyRejected: `${server} odrzuca klucz API`,
    installsOnClose: (version) =>
      `${version} zainstaluje się po zamknięciu okna`,
    updateTo: (version) => `Zaktualizuj do ${version}`,
    installingVersion: (version) => `Instalacja ${version}…`,
    moreChanges: (n) =>
      `Jeszcze ${n} ${plPlural(n, "zmiana", "zmiany", "zmian")}`,
    awayLine: (n) =>
      `Gdy Cię nie było: ${n} ${plPlural(n, "nowe zgłoszenie", "nowe zgłoszenia", "nowych zgłoszeń")}`,
    awayTip: (moves, changes) =>
      [
        moves === 0
          ? ""
          : `${moves} ${plPlural(moves, "zgłoszenie czeka", "zgłoszenia czekają", "zgłoszeń czeka")} na Twój ruch`,
        changes === 0
          ? ""
          : `${changes} ${plPlural(changes, "nowa zmiana", "nowe zmiany", "nowych zmian")}`,
      ]
        .filter((p) => p !== "")
        .join(", "),
    copyId: (id) => `Kopiuj #${id}`,
    kicker: (tracker, project) => `${tracker} w projekcie ${project}`,
    inEasyRedmine: `W ${server}`,
    searchingEasyRedmine: `Szukam w ${server}`,
    searchFailed: `Nie udało się przeszukać ${server}`,
    timeShortOn: (h, weekday) =>
      `Mój czas: brakuje ${h} h ${ON_DAY[weekday] ?? ""}`,
    timeShortToday: (h) => `Mój czas: dziś brakuje ${h} h`,
    timeShortDays: (n) =>
      `Mój czas: brakuje czasu w ${n} ${plPlural(n, "dniu", "dniach", "dniach")}`,
    proposalsWaiting: (n) =>
      `${n} ${plPlural(n, "propozycja", "propozycje", "propozycji")} od agentów`,
    proposalsComing: (n, day) =>
      `${n} ${plPlural(n, "propozycja", "propozycje", "propozycji")} na ${day}`,
    alsoComing: (n, day) => `${n} na ${day}`,
    proposalsMore: (n) => `i ${n} więcej`,
    proposalLog: (h, day, comment) =>
      `Zaloguj ${h} h, ${day}` + (comment ? `: ${comment}` : ""),
    proposalEstimate: (h, now) =>
      `Szacowany czas ${h} h (teraz ${now === null ? "brak" : `${now} h`})`,
    proposalPoints: (points, now) =>
      `Story pointy: ${points}` + (now === null ? "" : ` (teraz ${now})`),
    proposalHandOff: (person, status) =>
      `Przekaż: ${person}` + (status ? `, status ${status}` : ""),
    proposalNudge: (person) => `Przypomnij: ${person}`,
    proposalReminder: (moment) => `Przypomnij mi: ${moment}`,
    proposalNote: (line) => `Notatka: ${line}`,
    proposalNewIssue: (title) => `Nowe zgłoszenie: ${title}`,
    proposalSet: (field, value, now) =>
      `${field}: ${value}` + (now === null ? "" : ` (teraz ${now})`),
    proposalRevisedMeta: (ago) => `zmieniona przez agenta ${ago}`,
    openInEasyRedmine: `Otwórz w ${server}`,
    reasonAt: (text, ago) => `${text}, ${ago}`,
    notChanged: (field) =>
      `Nie udało się zmienić ${FIELD_NAMES[field] ?? field} w ${server}.`,
    pointsUnknownTip: `${server} podaje story points tylko dla zgłoszeń w sprincie.`,
    hoursUnit: (h) => `${h} h`,
    resumeTime: (h) => `Twój czas: ${h} h`,
    showAll: (n) => `Pokaż wszystkie (${n})`,
    closedOf: (closed, all) => `zamknięte ${closed} z ${all}`,
    allComments: (n) => `Pokaż wszystkie (${n})`,
    timeNotLogged: (error) =>
      `Zaktualizowano zgłoszenie, ale nie zapisano czasu pracy: ${error}`,
    replyTo: (id) => `Odpowiedź w zgłoszeniu #${id}`,
    changesWaiting: (n) =>
      `${n} ${plPlural(n, "zmiana czeka", "zmiany czekają", "zmian czeka")}`,
    heldUnsure: `Zmiana mogła już trafić do ${server}. Sprawdź zgłoszenie przed ponownym wysłaniem.`,
    assignToWho: (name) => `Przypisz do: ${name}`,
    remove: (name) => `Usuń ${name}`,
    searchPeople: (n) => `Szukaj wśród ${n} ${two(n, "osoby", "osób")}`,
    cantMention: `Nie można oznaczyć: ${server} nie podaje loginu tej osoby`,
    usualNextTip: (count, of, status) =>
      `${count} z ${of} ostatnich przejść z ${status}`,
    receiverTip: (count, of, status) =>
      `${count} z ${of} ostatnich przejść do ${status} ${plPlural(count, "trafiło", "trafiły", "trafiło")} do tej osoby`,
    ownerTip: (count, of, tracker) =>
      `${count} z ${of} ostatnich zgłoszeń ${tracker} w tym projekcie`,
    usualUpTo: (d) => `zwykle do ${d} ${two(d, "dnia", "dni")}`,
    normWhy: (median, slow, status, now) =>
      `${normUsual(median, slow)} w ${status} w tym projekcie, teraz ${now} ${two(now, "dzień", "dni")}`,
    normLine: (stay, why) =>
      `${stay.charAt(0).toUpperCase()}${stay.slice(1)}: ${why}`,
    createdTicket: (id) => `Utworzono #${id}`,
    finishInQo: `Dokończ w ${server}`,
    createOffline: `Brak połączenia z ${server}. Szkic został zachowany.`,
    createForbidden: (project) =>
      `Nie możesz tworzyć zgłoszeń w projekcie ${project}.`,
    createUnsure: `Brak odpowiedzi z ${server}, a żadne z Twoich nowych zgłoszeń nie ma tego tytułu. Spróbuj ponownie.`,
    foundEarlier: (id) =>
      `Pierwsza wersja trafiła do ${server} jako #${id}. Późniejsze zmiany nie zostały wysłane.`,
    openFound: (id) => `Otwórz #${id}`,
    keyStored: (host) =>
      `Klucz trafia do systemowego pęku kluczy i jest wysyłany tylko do ${host ?? "Twojego serwera"}.`,
    serverWipe: (host) => `Dane z ${host} zostaną usunięte z tego komputera.`,
    every: (n) =>
      n === 1
        ? "Co minutę"
        : `Co ${n} ${plPlural(n, "minutę", "minuty", "minut")}`,
    rulesCount: (n) => `${n} ${plPlural(n, "reguła", "reguły", "reguł")}`,
    learnedNext: (status) => `Ukryte: zwykły następny status po ${status}`,
    learnedReceiver: (from, to) =>
      `Ukryte: kto zwykle dostaje zgłoszenie przy ${from} → ${to}`,
    learnedRole: (project, status) =>
      `Ukryte: propozycja roli (${project}, ${status})`,
    learnedRoleMe: (status) => `Ukryte: propozycja Twojej roli (${status})`,
    learnedTime: (time) => `Godzina przypomnień: ${time}`,
    learnedTimeWhy: (n) =>
      `Wybrana ${n} ${plPlural(n, "raz", "razy", "razy")} w ostatnich 8 tygodniach`,
    learnedPlan: (n) =>
      `Plan na dziś: ${n} ${plPlural(n, "obserwacja", "obserwacje", "obserwacji")}`,
    learnedPlanCold: (n) =>
      `Uczy się, dopóki aplikacja nie zbierze ${n} ${plPlural(n, "obserwację", "obserwacje", "obserwacji")}`,
    learnedHits: (hit, shown) =>
      `Trafione podpowiedzi z ostatnich 4 tygodni: ${hit} z ${shown}`,
    promisedLine: (word) => `Twój komentarz: „${word}”`,
    promisedWhy: (date) => `Twój komentarz z ${date}`,
    learnedLimit: (n) => `Twój ruch: do ${n} powiadomień dziennie`,
    learnedLimitWhy: (ignored, total, d) =>
      `${ignored} z ${total} w ostatnich ${d} dniach bez reakcji`,
    forgotTime: (time) => `Zapomniano godzinę ${time}.`,
    feedbackSent: (id) => `Wysłane jako ${id}. Dziękuję!`,
    reminderOn: (moment) => `Przypomnienie: ${moment}`,
    remindConfirm: (when) => `Przypomnę ${when}`,
    yesterdayAt: (time) => `wczoraj ${time}`,
    inMinutes: (n) =>
      n === 1
        ? "za minutę"
        : `za ${n} ${plPlural(n, "minutę", "minuty", "minut")}`,
    inHours: (n) =>
      n === 1
        ? "za godzinę"
        : `za ${n} ${plPlural(n, "godzinę", "godziny", "godzin")}`,
    tomorrowAt: (time) => `jutro o ${time}`,
    onDayAt: (weekday, time) => `${ON_DAY[weekday] ?? ""} o ${time}`,
    onDateAt: (date, time) => `${date} o ${time}`,
    forDay: (weekday, time) => `${ACCUSATIVE[weekday] ?? ""}, ${time}`,
    forDate: (date, time) => `${date}, ${time}`,
    setOnDay: (weekday) => ON_DAY[weekday] ?? "",
    setOnDate: (date) => date,
    dueStrip: (when, set) => `Przypomnienie na ${when}, ustawione ${set}`,
    trayTooltip: (n) =>
      n === 0
        ? "Korvatix Ridi"
        : `Korvatix Ridi, ${n} ${plPlural(n, "przypomnienie", "przypomnienia", "przypomnień")}`,
    daysOffCount: (n, date) =>
      `${n} ${plPlural(n, "dzień", "dni", "dni")} do ${date}`,
    daysOffEnded: (date) => `Plik kończy się ${date}. Wczytaj nowszy.`,
    daysOffE8: (name) => (name ? `Z ${server}: ${name}` : `Z ${server}`),
    daysOffFallback: `Gdy ${server} nie poda dni wolnych`,
    daysOffPublicCount: (n, year) =>
      `${n} ${plPlural(n, "dzień wolny", "dni wolne", "dni wolnych")} w ${year} r.`,
    moreInQueue: (n) =>
      `Jeszcze ${n} ${plPlural(n, "zgłoszenie", "zgłoszenia", "zgłoszeń")} w kolejce`,
    dateLine: (weekday, day, month) => {
      const name = WEEKDAYS[weekday] ?? "";
      return `${name.charAt(0).toUpperCase()}${name.slice(1)}, ${day} ${MONTHS_GENITIVE[month] ?? ""}`;
    },
    dueLine: (day) => `Termin: ${day}`,
    dueChip: (day) => `termin ${day}`,
    overdueSince: (day) => `Po terminie od ${day}`,
    dueWhy: (date) => `Termin: ${date}`,
    sprintLine: (day, n) =>
      `Sprint kończy się ${day}: ${n} ${plPlural(n, "Twoje otwarte zgłoszenie", "Twoje otwarte zgłoszenia", "Twoich otwartych zgłoszeń")}.`,
    sprintMore: (n) =>
      `i jeszcze ${n} ${plPlural(n, "zgłoszenie", "zgłoszenia", "zgłoszeń")}`,
    sprintWhy: (name, date) => `${name}, ostatni dzień roboczy: ${date}`,
    dueSuffix: (day) => `, termin ${day}`,
    notTodayLabel: (tomorrow) =>
      tomorrow ? "Ukryj w planie do jutra" : "Ukryj w planie do poniedziałku",
    hiddenUntil: (tomorrow) =>
      tomorrow
        ? "Zgłoszenie ukryte do jutra."
        : "Zgłoszenie ukryte do poniedziałku.",
    waitsOnYouSince: (moment) => `Czeka na Ciebie od ${moment}`,
    waitsForYourMove: (d) =>
      d === 0
        ? "Czeka na Twój ruch od dziś"
        : d === 1
          ? "Czeka na Twój ruch od 1 dnia roboczego"
          : `Czeka na Twój ruch od ${d} dni roboczych`,
    heldLine: (n) =>
      `Zaktualizowano ${n} ${plPlural(n, "zgłoszenie", "zgłoszenia", "zgłoszeń")},`,
    inPlanFor: (n) => `W planie od ${n} dni, bez zmian`,
    inPlanSince: (day) => `W planie od ${day}, bez zmian`,
    fillTime: (day, h) => `Twój czas: ${day} ${h} h`,
    fillOpened: (day) => `Otwierane ${day}`,
    fillPriority: (priority) => `Priorytet: ${priority}`,
    fillStatus: (d, status) =>
      `${d} ${two(d, "dzień", "dni")} w statusie ${status}`,
    fillProject: (project) => `Często pracujesz nad: ${project}`,
    fillWeekday: (weekday, name) =>
      `${ON_WEEKDAYS[weekday % 7] ?? ""} zwykle pracujesz nad: ${name}`,
    fillInStatus: (status) =>
      `Często zajmujesz się zgłoszeniami w statusie ${status}`,
    fillTracker: (tracker) => `Często zajmujesz się: ${tracker}`,
    inPlanWhy: (date) =>
      `Pierwszy raz w Twoim planie: ${date}. Od tego czasu bez Twojego wpisu.`,
    pushedLine: (n) =>
      `Przypomnienie przesunięte ${n} ${plPlural(n, "raz", "razy", "razy")}`,
    pushedOn: (dates) => `Przesunięte: ${dates.join(", ")}.`,
    learnedPreset: (day, time) => `${day}, ${time}`,
    usualWhy: (n) =>
      `Zwykle: wybrana ${n} ${plPlural(n, "raz", "razy", "razy")} w ostatnich 8 tygodniach`,
    putOff: (n, tomorrow) =>
      tomorrow === null
        ? `Odłożone: ${n}`
        : tomorrow
          ? `Odłożone do jutra: ${n}`
          : `Odłożone do poniedziałku: ${n}`,
    takeFailed: (error) => `Nie udało się przypisać zgłoszenia: ${error}`,
    putOffAt: (moment) => `Odłożone: ${moment}`,
    waitingSince: (n) =>
      `Pytanie sprzed ${n} ${plPlural(n, "dnia roboczego", "dni roboczych", "dni roboczych")}`,
  };
}
