import type { APIRequestContext, Page } from "@playwright/test";
import { expectAccessible } from "./axe";
import { expect, test, type Server } from "./server";
import { apiSignIn, signIn } from "./session";

/** Counts as the interface writes them: thousands grouped with a point ("1.034"). */
const grouped = (n: number) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ".");
const plain = (text: string) => Number(text.replace(/\./g, ""));

const PASSWORD = "password-di-prova";
const CODES = 1000;
/** Codes posted at once while the fixture fills the plant. */
const PARALLEL = 25;
const codeOf = (n: number) => `CO#E2E${String(n).padStart(4, "0")}`;

test.beforeAll(({ server }) => {
  server.addUser("ada", PASSWORD, [
    "asset.asset.read",
    "asset.code.read",
    "asset.code.create",
    "asset.code.update",
    "asset.code.delete",
    "asset.um.read",
    "asset.um.create",
    "asset.um.update",
  ]);
});

/** Ada's other session, as another program would use the API. */
async function api(request: APIRequestContext, server: Server) {
  const token = await apiSignIn(request, server, "ada", PASSWORD);
  const headers = { Authorization: `Bearer ${token}` };
  const url = (path: string) => `${server.url}/api${path}`;
  return {
    post: (path: string, data: unknown) =>
      request.post(url(path), { headers, data }),
    put: (path: string, data: unknown) =>
      request.put(url(path), { headers, data }),
    get: (path: string) => request.get(url(path), { headers }),
  };
}

async function openTab(page: Page, server: Server, tab: string) {
  await signIn(page, server, "ada", PASSWORD);
  await page
    .getByRole("navigation", { name: "Moduli" })
    .getByRole("button", { name: "Anagrafica" })
    .click();
  await page.getByRole("tab", { name: tab }).click();
  return page.getByRole("tabpanel", { name: tab });
}

test("the codes of a plant with a thousand free codes are all reachable, and the unused ones go in batches", async ({
  page,
  request,
  server,
}) => {
  const other = await api(request, server);
  for (let from = 1; from <= CODES; from += PARALLEL) {
    const batch = Array.from(
      { length: Math.min(PARALLEL, CODES - from + 1) },
      (_, i) =>
        other.post("/asset/codes", {
          code_id: codeOf(from + i),
          description: `Codice ${from + i}`,
        }),
    );
    for (const reply of await Promise.all(batch))
      expect(reply.status()).toBe(201);
  }

  const tab = await openTab(page, server, "Codici");
  const count = tab.locator(".record-list__count");
  // Beyond a thousand rows the first page's count is only a bound ("oltre 1.000").
  await expect(count).toHaveText(/^300 di (oltre )?1\.000 righe$/);

  // Page after page, up to the very last code: nothing is cut at 300.
  const more = tab.getByRole("button", { name: "Mostra altre righe" });
  while (await more.isVisible()) {
    const shown = await tab.getByRole("row").count();
    await more.click();
    await expect(tab.getByRole("row")).not.toHaveCount(shown);
  }
  // Every row shown: the count is theirs, exact.
  await expect(count).toHaveText(/^[\d.]+ righe$/);
  const total = plain(
    /^([\d.]+) righe/.exec((await count.textContent())!)![1]!,
  );
  expect(total).toBeGreaterThanOrEqual(CODES);
  await expect(
    tab.getByRole("cell", { name: codeOf(CODES), exact: true }),
  ).toBeVisible();
  await expectAccessible(page);

  // The search runs on the server: one code out of the thousand.
  await tab.getByLabel("Cerca").fill("E2E0999");
  await expect(count).toHaveText("1 riga");
  await expect(
    tab.getByRole("cell", { name: codeOf(999), exact: true }),
  ).toBeVisible();
  await tab.getByRole("button", { name: "Pulisci" }).click();
  await expect(count).toHaveText(/^300 di (oltre )?1\.000 righe$/);

  // The question names the server's count of unused codes, and the result is what went.
  await tab.getByRole("button", { name: "Elimina non usati" }).click();
  const question = page.getByRole("dialog", { name: /codici non assegnati/ });
  const asked = plain(
    /tutti i ([\d.]+) codici/.exec(
      (await question.getByRole("heading").textContent())!,
    )![1]!,
  );
  await question.getByRole("button", { name: "Elimina" }).click();
  await expect(tab.getByText(/^Eliminati: [\d.]+\.$/)).toBeVisible();
  expect(asked).toBeGreaterThanOrEqual(CODES);
  await expect(tab.getByText(`Eliminati: ${grouped(asked)}.`)).toBeVisible();
  const left = (await (
    await other.get("/asset/codes?available=true&limit=1000")
  ).json()) as unknown[];
  expect(left).toEqual([]);
  await expect(count).toHaveText(`${grouped(total - asked)} righe`);
});

test("a row saved meanwhile by someone else: the editor reloads it, says so and keeps nothing typed", async ({
  page,
  request,
  server,
}) => {
  const other = await api(request, server);
  const created = await other.post("/asset/ums", {
    symbol: "q409",
    text: "Quintali",
  });
  expect(created.status()).toBe(201);
  const unit = (await created.json()) as { id: number; version: number };

  const tab = await openTab(page, server, "Unità di misura");
  const row = tab
    .getByRole("row")
    .filter({ has: page.getByRole("cell", { name: "q409" }) });
  await row.getByRole("button", { name: "Modifica" }).click();
  await tab.getByLabel("Descrizione").fill("Quintali (mia modifica)");

  // The other session saves first, with the version both started from.
  const theirs = await other.put(`/asset/ums/${unit.id}`, {
    symbol: "q409",
    text: "Quintali (loro modifica)",
    version: unit.version,
  });
  expect(theirs.status()).toBe(200);

  await tab.getByRole("button", { name: "Salva" }).click();
  await expect(tab.locator(".msg--error")).toContainText(
    "I dati sono stati ricaricati: rivedi e ripeti la modifica.",
  );
  await expect(tab.getByLabel("Descrizione")).toHaveValue(
    "Quintali (loro modifica)",
  );
  await expect(row).toContainText("Quintali (loro modifica)");
  await expectAccessible(page);

  // Saving now goes against the version the user has seen.
  await tab.getByLabel("Descrizione").fill("Quintali (rivista)");
  await tab.getByRole("button", { name: "Salva" }).click();
  await expect(tab.getByText("Salvato.")).toBeVisible();
  const stored = (await (await other.get(`/asset/ums/${unit.id}`)).json()) as {
    text: string;
    version: number;
  };
  expect(stored).toMatchObject({
    text: "Quintali (rivista)",
    version: unit.version + 2,
  });
});
