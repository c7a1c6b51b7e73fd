// SPDX-License-Identifier: MIT
// A fake Easy8 server on loopback for browser tests with the real program: the account, the
// lookups, one ticket with two comments, and the GraphQL endpoint of comment reactions, which
// keeps its reactions in memory and records every query it is sent. Asked for, it is a plain
// Redmine instead and holds more tickets of the user.
import { createServer } from "node:http";

export const KEY = "easy8-test-key";
export const ME = { id: 3, login: "ann", firstname: "Ann", lastname: "Smith" };

function iso(ms) {
  return new Date(ms).toISOString().replace(/\.\d{3}Z$/, "Z");
}

const named = (id, name) => ({ id, name });

/**
 * Starts the server; answers {url, issueId, journals, queries, reactions, close}. `redmine`
 * answers as a Redmine (no Easy8 probe); `more` adds that many tickets assigned to the user
 * (ids from 100), `description` is the first ticket's.
 */
export async function startFakeEasy8({
  redmine = false,
  more = 0,
  description = "It jams.",
} = {}) {
  const now = Date.now();
  const issueId = 42;
  const journals = [
    {
      id: 501,
      user: named(4, "Bob Stone"),
      notes: "The printer jams on every second page.",
      created_on: iso(now - 2 * 3600000),
      details: [],
    },
    {
      id: 502,
      user: named(5, "Cleo Park"),
      notes: "A new drum is on its way.",
      created_on: iso(now - 3600000),
      details: [],
    },
  ];
  const issue = {
    id: issueId,
    project: named(1, "Office"),
    tracker: named(1, "Bug"),
    status: named(1, "New"),
    priority: named(2, "Normal"),
    author: named(4, "Bob Stone"),
    assigned_to: named(ME.id, "Ann Smith"),
    subject: "Printer jam",
    description,
    created_on: iso(now - 86400000),
    updated_on: iso(now - 3600000),
  };
  // journal id → {enabled, reactions [{id, unicode, user}]}
  const reactions = new Map([
    [
      501,
      {
        enabled: true,
        list: [
          {
            id: "9001",
            unicode: "1f44d",
            user: named(String(ME.id), "Ann Smith"),
          },
          { id: "9002", unicode: "1f44d", user: named("4", "Bob Stone") },
        ],
      },
    ],
    [
      502,
      {
        enabled: false,
        list: [{ id: "9003", unicode: "1f525", user: named("4", "Bob Stone") }],
      },
    ],
  ]);
  let next = 9100;
  const queries = [];

  const graphql = (body) => {
    const { query, variables } = body;
    queries.push({ query, variables });
    if (query.includes("addEasyJournalReaction")) {
      const j = reactions.get(Number(variables.journalId));
      if (!j?.enabled)
        return {
          data: {
            addEasyJournalReaction: {
              easyReaction: null,
              errors: [{ attribute: "base", messages: ["Reactions are off"] }],
            },
          },
        };
      const id = String(next++);
      j.list.push({
        id,
        unicode: variables.unicode,
        user: named(String(ME.id), "Ann Smith"),
      });
      return {
        data: { addEasyJournalReaction: { easyReaction: { id }, errors: [] } },
      };
    }
    if (query.includes("removeEasyReaction")) {
      for (const j of reactions.values())
        j.list = j.list.filter((r) => r.id !== variables.id);
      return { data: { removeEasyReaction: { errors: [] } } };
    }
    if (Number(variables.id) !== issueId) return { data: { issue: null } };
    return {
      data: {
        issue: {
          journals: journals.map((j) => ({
            id: String(j.id),
            reactionsEnabled: reactions.get(j.id)?.enabled ?? false,
            easyReactions: reactions.get(j.id)?.list ?? [],
          })),
        },
      },
    };
  };

  const issues = [
    issue,
    ...Array.from({ length: more }, (_, i) => ({
      ...issue,
      id: 100 + i,
      subject: `Backlog task ${i + 1}`,
      description: "",
      updated_on: iso(now - (2 + i) * 3600000),
    })),
  ];
  const page = (key, items) => ({
    [key]: items,
    total_count: items.length,
    offset: 0,
    limit: 100,
  });

  const answer = (method, path, body) => {
    if (method === "HEAD" && path === "/easy_swagger.yml")
      return [redmine ? 404 : 200, null];
    if (method === "POST" && path === "/graphql.json")
      return [200, graphql(JSON.parse(body))];
    if (method !== "GET") return [404, null];
    const [route, search = ""] = path.split("?");
    if (route === "/users/current.json") {
      if (search.includes("include=memberships"))
        return [
          200,
          {
            user: {
              ...ME,
              memberships: [
                { project: named(1, "Office"), roles: [named(3, "Developer")] },
              ],
            },
          },
        ];
      if (search.includes("include=groups"))
        return [200, { user: { id: ME.id, login: ME.login, groups: [] } }];
      return [200, { user: ME }];
    }
    const one = issues.find((i) => route === `/issues/${i.id}.json`);
    if (one)
      return [
        200,
        {
          issue: {
            ...one,
            journals: one === issue ? journals : [],
            attachments: [],
            children: [],
            relations: [],
            allowed_statuses: [named(1, "New"), named(2, "Resolved")],
          },
        },
      ];
    // The tickets are assigned to the user, written and watched by others.
    if (route === "/issues.json")
      return [
        200,
        page(
          "issues",
          new URLSearchParams(search).get("assigned_to_id") === "me"
            ? issues
            : [],
        ),
      ];
    if (route === "/projects.json")
      return [200, page("projects", [{ ...named(1, "Office"), status: 1 }])];
    if (route === "/projects/1/memberships.json")
      return [
        200,
        page("memberships", [
          { user: named(ME.id, "Ann Smith") },
          { user: named(4, "Bob Stone") },
          { user: named(5, "Cleo Park") },
        ]),
      ];
    if (route === "/issue_statuses.json")
      return [
        200,
        {
          issue_statuses: [
            { id: 1, name: "New", is_closed: false },
            { id: 2, name: "Resolved", is_closed: false },
            { id: 5, name: "Closed", is_closed: true },
          ],
        },
      ];
    if (route === "/enumerations/issue_priorities.json")
      return [
        200,
        { issue_priorities: [{ id: 2, name: "Normal", is_default: true }] },
      ];
    if (route === "/trackers.json")
      return [
        200,
        { trackers: [{ id: 1, name: "Bug", default_status: named(1, "New") }] },
      ];
    if (route === "/enumerations/time_entry_activities.json")
      return [
        200,
        {
          time_entry_activities: [
            { id: 9, name: "Development", is_default: true, active: true },
          ],
        },
      ];
    if (route === "/time_entries.json") return [200, page("time_entries", [])];
    return [404, null];
  };

  const server = createServer(async (req, res) => {
    let body = "";
    for await (const chunk of req) body += chunk;
    if (req.headers["x-redmine-api-key"] !== KEY) {
      res.writeHead(401).end();
      return;
    }
    const [status, out] = answer(req.method ?? "GET", req.url ?? "/", body);
    if (out === null) res.writeHead(status).end();
    else
      res
        .writeHead(status, { "Content-Type": "application/json" })
        .end(JSON.stringify(out));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    issueId,
    journals,
    reactions,
    queries,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
