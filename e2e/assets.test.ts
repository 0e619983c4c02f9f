import type { APIRequestContext, Locator, Page } from "@playwright/test";
import { expectAccessible } from "./axe";
import { expect, test, type Server } from "./server";
import { apiSignIn, signIn } from "./session";

const PASSWORD = "password-di-prova";
const XLSX =
  "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

test.beforeAll(({ server }) => {
  server.addUser("gino", PASSWORD, [
    "asset.asset.read",
    "asset.asset.create",
    "asset.asset.update",
    "asset.asset.delete",
    "asset.code.read",
    "asset.code.create",
    "asset.costcentre.read",
    "asset.resource.read",
    "asset.resource.create",
    "asset.resource.update",
  ]);
});

interface Node {
  asset: {
    id: number;
    type: string;
    code_id: number;
    parent_id: number | null;
    version: number;
  };
  code_text: string;
}

/** Gino's other session, as another client would see and change the registry. */
async function otherSession(request: APIRequestContext, server: Server) {
  const token = await apiSignIn(request, server, "gino", PASSWORD);
  const headers = { Authorization: `Bearer ${token}` };
  return {
    node: async (code: string) => {
      const nodes = (await (
        await request.get(`${server.url}/api/asset/assets`, { headers })
      ).json()) as Node[];
      return nodes.find((n) => n.code_text === code);
    },
    put: (id: number, data: unknown) =>
      request.put(`${server.url}/api/asset/assets/${id}`, { headers, data }),
    workbook: async (rows: string[][]) => {
      const reply = await request.post(`${server.url}/api/export/xlsx`, {
        headers,
        data: {
          file_name: "asset",
          sheets: [
            {
              name: "Asset",
              headers: [
                "Codice",
                "Descrizione",
                "Tipo",
                "Parent",
                "Centro di costo",
              ],
              rows,
            },
          ],
        },
      });
      expect(reply.status()).toBe(200);
      return reply.body();
    },
  };
}

async function openRegistry(page: Page, server: Server) {
  await signIn(page, server, "gino", PASSWORD);
  await page
    .getByRole("navigation", { name: "Moduli" })
    .getByRole("button", { name: "Anagrafica" })
    .click();
  await expect(page.getByRole("tab", { name: "Asset" })).toHaveAttribute(
    "aria-selected",
    "true",
  );
}

/** Fills the stems, asks for the next code and saves; returns the code the server proposed. */
async function proposeAndSave(
  form: Locator,
  stems: Record<string, string>,
  description: string,
) {
  for (const [label, value] of Object.entries(stems))
    await form.getByLabel(label).fill(value);
  const code = form.getByLabel("Codice *");
  const before = await code.inputValue();
  await form.getByRole("button", { name: "Proponi" }).click();
  await expect(code).not.toHaveValue(before);
  const proposed = await code.inputValue();
  await form.getByLabel("Descrizione del codice").fill(description);
  await form.getByRole("button", { name: "Salva" }).click();
  return proposed;
}

const part = (code: string) => code.split("#")[1]!;
const detailOf = (page: Page, fullCode: string) =>
  page.getByRole("article", { name: fullCode });
const treeRow = (page: Page, code: string) =>
  page.getByRole("treeitem").filter({ hasText: code });

test("builds a functional location from location to equipment, edits it, survives a conflict and deletes", async ({
  page,
  request,
  server,
}) => {
  const other = await otherSession(request, server);
  await openRegistry(page, server);
  const tab = page.getByRole("tabpanel", { name: "Asset" });

  await tab.getByTitle("Nuovo asset").click();
  let form = page.getByRole("form", { name: "Nuovo asset" });
  await form.getByLabel("Tipo *").selectOption("LOC");
  await form.getByLabel("Tre lettere").fill("STB");
  await form.getByRole("button", { name: "Proponi" }).click();
  await expect(form.getByLabel("Codice *")).toHaveValue(/^LO#STB\d{3}$/);
  const loc = await form.getByLabel("Codice *").inputValue();
  await expect(
    form.getByText(`CC#${part(loc)}`, { exact: true }),
  ).toBeVisible();
  await form.getByLabel("Descrizione del codice").fill("Stabilimento di prova");
  await form.getByRole("button", { name: "Salva" }).click();
  let path = `FL#${part(loc)}`;
  await expect(tab.getByText(`Asset ${path} creato.`)).toBeVisible();

  const chain: Array<[string, Record<string, string>, string]> = [
    ["Processo", { "Lettera del segmento": "V" }, "Verniciatura"],
    ["Area", { "Lettera del segmento": "P" }, "Pretrattamento"],
    ["Linea", { "Lettera del segmento": "L" }, "Tunnel di lavaggio"],
    [
      "Equipment",
      { "Sigla ISA": "XCV", "Area ZZ": "01", "Sottocat. NN": "01" },
      "Pompa",
    ],
  ];
  const segments: string[] = [];
  let parentCode = loc;
  for (const [, stems, description] of chain) {
    await detailOf(page, path).getByRole("button", { name: "Figlio" }).click();
    form = page.getByRole("form", { name: `Nuovo asset sotto ${parentCode}` });
    await expect(form.getByLabel("Tipo *")).toBeDisabled();
    const code = await proposeAndSave(form, stems, description);
    path = `${path}.${part(code)}`;
    await expect(tab.getByText(`Asset ${path} creato.`)).toBeVisible();
    segments.push(part(code));
    parentCode = code;
  }
  const equipment = parentCode;
  expect(equipment).toMatch(/^EQ#XCV0101\d{2}$/);

  // The derived cost centre runs from the process down to the line.
  const detail = detailOf(page, path);
  await expect(detail).toContainText(`CC#${segments.slice(0, 3).join(".")}`);
  await expect(detail.getByText("Primo livello")).toHaveCount(0);

  // Edit: a new code for the equipment, proposed by the server.
  await detail.getByRole("button", { name: "Modifica" }).click();
  form = page.getByRole("form", { name: `Modifica ${path}` });
  await form.getByLabel("Nuovo codice").check();
  const renamed = await proposeAndSave(
    form,
    { "Sigla ISA": "XCV", "Area ZZ": "01", "Sottocat. NN": "02" },
    "Pompa rinumerata",
  );
  path = path.replace(part(equipment), part(renamed));
  await expect(detailOf(page, path)).toBeVisible();
  await expect(treeRow(page, renamed)).toBeVisible();

  // Another session changes the equipment while the form is open: 409, the asset read again.
  await detailOf(page, path).getByRole("button", { name: "Modifica" }).click();
  form = page.getByRole("form", { name: `Modifica ${path}` });
  const node = (await other.node(renamed))!;
  const elsewhere = "EQ#XCV010299";
  const moved = await other.put(node.asset.id, {
    code: { code_id: elsewhere, description: "Pompa rinumerata altrove" },
    type: node.asset.type,
    parent_id: node.asset.parent_id,
    cost_centre_parent_id: null,
    version: node.asset.version,
  });
  expect(moved.status()).toBe(200);
  await form.getByRole("button", { name: "Salva" }).click();
  // The form opens again on the asset as it now is, with the server's word; nothing typed stays.
  path = path.replace(part(renamed), part(elsewhere));
  form = page.getByRole("form", { name: `Modifica ${path}` });
  await expect(form.locator(".msg--error")).toContainText(
    "I dati sono stati ricaricati: rivedi e ripeti la modifica.",
  );
  await expectAccessible(page);
  await form.getByRole("button", { name: "Annulla" }).click();
  await expect(detailOf(page, path)).toContainText(
    `${node.asset.version + 1} · aggiornato`,
  );
  const last = elsewhere;

  // Search: two words, any case and order, listed flat with their full codes.
  await tab
    .getByPlaceholder(/Cerca functional location/)
    .fill(`${segments[0]!.toLowerCase()} stb`);
  await expect(page.getByRole("treeitem")).toHaveCount(4);
  await expect(treeRow(page, path)).toBeVisible();
  await tab.getByRole("button", { name: "Pulisci" }).click();

  // A location with a branch below it cannot go; the equipment can.
  await treeRow(page, loc).click();
  await detailOf(page, `FL#${part(loc)}`)
    .getByRole("button", { name: "Elimina" })
    .click();
  await page
    .getByRole("dialog", { name: /^Eliminare l'asset/ })
    .getByRole("button", { name: "Elimina" })
    .click();
  await expect(
    detailOf(page, `FL#${part(loc)}`).locator(".msg--error"),
  ).toBeVisible();

  await tab.getByPlaceholder(/Cerca functional location/).fill(part(last));
  await treeRow(page, path).click();
  await detailOf(page, path).getByRole("button", { name: "Elimina" }).click();
  await page
    .getByRole("dialog", {
      name: new RegExp(
        `^Eliminare l'asset ${path.replace(/[.#]/g, "\\$&")}, il codice e il centro di costo`,
      ),
    })
    .getByRole("button", { name: "Elimina" })
    .click();
  await expect(
    tab.getByText("Seleziona un asset dall'albero o creane uno nuovo."),
  ).toBeVisible();
  await expect(page.getByRole("treeitem")).toHaveCount(0);
  expect(await other.node(last)).toBeUndefined();
});

test("creates a customer with the next free code", async ({ page, server }) => {
  await openRegistry(page, server);
  await page.getByRole("tab", { name: "Risorse" }).click();
  const tab = page.getByRole("tabpanel", { name: "Risorse" });
  await tab.getByRole("button", { name: "Nuova" }).click();
  const form = page.getByRole("form", { name: "Nuova risorsa" });
  await form.getByLabel("Tipo *").selectOption({ label: "Azienda" });
  await expect(form.getByLabel("Codice *")).toHaveValue("CO#");
  await form.getByRole("button", { name: "Proponi" }).click();
  await expect(form.getByLabel("Codice *")).toHaveValue(/^CO#\d{4}$/);
  const code = await form.getByLabel("Codice *").inputValue();
  await form
    .getByLabel("Nome / ragione sociale *")
    .fill("Cantina di prova S.r.l.");
  await form.getByRole("button", { name: "Salva" }).click();
  await expect(tab.getByText(`Risorsa ${code} salvata.`)).toBeVisible();
  await tab.getByLabel("Tipo").selectOption("RTYPE003");
  await expect(page.getByRole("row").filter({ hasText: code })).toContainText(
    "Cantina di prova",
  );
});

test("imports a workbook of assets, reporting the one bad row", async ({
  page,
  request,
  server,
}) => {
  const other = await otherSession(request, server);
  const workbook = await other.workbook([
    ["LO#IMP001", "Sede importata", "LOC", "", ""],
    ["PR#Z101", "Processo orfano", "PRO", "LO#NONCE", ""],
  ]);
  await openRegistry(page, server);
  const tab = page.getByRole("tabpanel", { name: "Asset" });
  await tab.getByRole("button", { name: "Importa" }).click();
  const dialog = page.getByRole("dialog", { name: "Importa asset da Excel" });
  await dialog
    .getByLabel("File Excel")
    .setInputFiles({ name: "asset.xlsx", mimeType: XLSX, buffer: workbook });
  await dialog.getByRole("button", { name: "Verifica" }).click();
  await expect(
    dialog.getByText("Verifica: 1 righe valide, 1 con errori su 2."),
  ).toBeVisible();
  await expect(treeRow(page, "LO#IMP001")).toHaveCount(0);

  await dialog.getByRole("button", { name: "Importa" }).click();
  await page
    .getByRole("dialog", { name: "Importare le righe valide?" })
    .getByRole("button", { name: "Importa" })
    .click();
  await expect(
    dialog.getByText("Importate 1 righe, 1 errori su 2."),
  ).toBeVisible();
  await expect(
    dialog.getByRole("row").filter({ hasText: "LO#NONCE" }),
  ).toBeVisible();
  await dialog.getByRole("button", { name: "Chiudi" }).last().click();
  await expect(treeRow(page, "LO#IMP001")).toBeVisible();
});

test("draws a plant of 20,000 assets a screenful at a time", async ({
  page,
  server,
}) => {
  const nodes = Array.from({ length: 20000 }, (_, i) => {
    const code = `VE#${String(i + 1).padStart(5, "0")}`;
    return {
      asset: {
        id: i + 1,
        type: "VEI",
        code_id: i + 1,
        parent_id: null,
        version: 1,
      },
      full_code: code,
      code_text: code,
      code_description: `Veicolo ${i + 1}`,
      type_label: "Veicolo",
      level_label: "",
      cost_centre_code: "",
      derived_cost_centre_code: "",
      depth: 0,
      children_count: 0,
    };
  });
  await page.route(/\/api\/asset\/assets$/, (route) =>
    route.fulfill({ json: nodes }),
  );
  await openRegistry(page, server);
  const tree = page.getByRole("tree", { name: "Albero degli asset" });
  await expect(treeRow(page, "VE#00001")).toBeVisible();
  expect(await page.getByRole("treeitem").count()).toBeLessThan(200);

  await tree.evaluate((el) => (el.scrollTop = el.scrollHeight));
  await expect(treeRow(page, "VE#20000")).toBeVisible();
  expect(await page.getByRole("treeitem").count()).toBeLessThan(200);

  await page
    .getByPlaceholder(/Cerca functional location/)
    .fill("veicolo 19999");
  await expect(page.getByRole("treeitem")).toHaveCount(1);
});
