// Lab assistant journeys: the Prompt tab's toolbar, the sign-in prompt and the
// five dialogs against the fake cloud service's scripted answers.
import {
  assert,
  closeToasts,
  consentAlreadyGiven,
  openStudio,
  seedModel,
  seedProvider,
  selectModel,
  typePrompt,
  until,
} from './ui.mjs';

const FAST = { pollIntervalMs: 100, deadlineMs: 60_000, flushDelayMs: 200 };

/** Completes the desktop sign-in the page has started: the user logs in in the browser. */
async function loginInBrowser(page, dev) {
  const login = await until('the login page to open', async () =>
    (await dev.opened()).find((u) => u.includes('/cloud/login?session=')),
  );
  assert.equal((await fetch(login)).status, 200);
  await page.locator('.authUserLabel', { hasText: 'Ada Lovelace' }).waitFor();
}

export async function connect(page, dev) {
  await page.getByRole('button', { name: 'Connect' }).click();
  await loginInBrowser(page, dev);
}

export const labButton = (page, name) =>
  page.getByRole('toolbar', { name: 'Lab Assistant' }).getByRole('button', { name });
export const dialog = (page, title) => page.locator('.p-dialog', { hasText: title });
const editorText = (page) => page.locator('#prompt-main').inputValue();

/** Opens a lab dialog; the toasts of the step before sit over the toolbar until they expire. */
export async function openLab(page, name) {
  await closeToasts(page);
  await labButton(page, name).click();
}

async function labCalls(fakes, operation) {
  return (await fakes.cloud.state()).labCalls.filter((c) => c.operation === operation);
}

async function labEvents(fakes, count) {
  return until(`${count} lab_assistant_run events`, async () => {
    const e = (await fakes.cloud.state()).events.filter((x) => x.type === 'lab_assistant_run');
    return e.length >= count ? e : null;
  });
}

async function signInPromptThenCoach({ page, dev, fakes }) {
  await consentAlreadyGiven(page);
  await openStudio(page, dev);
  await page.locator('.statusBarAccount', { hasText: 'Not signed in' }).waitFor();

  // Compose needs no prompt; the others wait for one.
  assert.equal(await labButton(page, 'Compose').isEnabled(), true);
  for (const name of ['Optimize', 'Coach', 'Translate', 'Variations']) {
    assert.equal(await labButton(page, name).isDisabled(), true, `${name} without a prompt`);
  }
  await typePrompt(page, 'Summarise the article.');
  const tooltips = await page
    .locator('.labToolbar > span')
    .evaluateAll((spans) => spans.map((s) => [s.textContent.trim(), s.title]));
  assert.deepEqual(tooltips, [
    ['Compose', 'Generate a prompt from a task description (Compose with AI)'],
    ['Optimize', 'Rewrite the prompt for a target model or refine surgically'],
    ['Coach', 'Get suggestions from Lab Assistant'],
    ['Translate', "Rewrite the prompt for a different provider's syntax"],
    ['Variations', 'Produce up to 5 rewritten variants of this prompt along user-described axes'],
  ]);

  await labButton(page, 'Coach').click();
  const prompt = dialog(page, 'Sign in to use Lab Assistant');
  await prompt.waitFor();
  assert.match(
    await prompt.innerText(),
    /Sign in to your Lumora account to use the coach feature\. Your browser will open the login page; come back here when you're done\./,
  );
  assert.equal(await prompt.locator('code').innerText(), 'coach');
  assert.ok((await prompt.innerText()).includes('Blocked operation: coach'));
  assert.equal(await dialog(page, 'Coach this prompt').count(), 0, 'no dialog opens');
  const [blocked] = await labEvents(fakes, 1);
  assert.deepEqual(blocked.metadata, { operation: 'coach', gate: 'blocked' });
  assert.equal(blocked.userId, undefined);
  await prompt.getByRole('button', { name: 'Maybe later' }).click();
  await prompt.waitFor({ state: 'detached' });
  assert.deepEqual(await labCalls(fakes, 'coach'), [], 'nothing is sent without a session');

  await fakes.cloud.lab({
    operation: 'coach',
    times: 2,
    body: {
      result: {
        suggestions: [
          {
            title: 'Name the audience',
            rationale: 'Readers differ.',
            suggestedEdit: 'Summarise the article for engineers.',
          },
          { title: 'Bound the length', rewrittenPrompt: 'Summarise the article in 3 bullets.' },
          { title: 'Only a diff', diff: '- article\n+ news article' },
        ],
      },
    },
  });
  // Signing in from the prompt closes it once the sign-in has ended, and opens the dialog asked for.
  await labButton(page, 'Coach').click();
  await prompt.getByRole('button', { name: 'Sign in' }).click();
  await loginInBrowser(page, dev);
  await prompt.waitFor({ state: 'detached' });
  const sessions = (await fakes.cloud.state()).sessions;
  assert.equal(sessions.at(-1).mode, 'login');
  const coach = dialog(page, 'Coach this prompt');
  await coach.getByText('3 suggestions:').waitFor();
  assert.equal(await coach.getByRole('button', { name: 'Apply this suggestion' }).count(), 2);
  await coach.getByRole('button', { name: 'Apply this suggestion' }).first().click();
  assert.equal(await editorText(page), 'Summarise the article for engineers.');
  // Coach stays open so that another suggestion can be tried.
  await coach.getByRole('button', { name: 'Apply this suggestion' }).nth(1).click();
  assert.equal(await editorText(page), 'Summarise the article in 3 bullets.');
  await coach.locator('.p-dialog-footer').getByRole('button', { name: 'Close' }).click();
  await coach.waitFor({ state: 'hidden' });
  // Signed in, the button opens the dialog itself.
  await labButton(page, 'Coach').click();
  await coach.getByText('3 suggestions:').waitFor();
  await coach.locator('.p-dialog-footer').getByRole('button', { name: 'Close' }).click();
  await coach.waitFor({ state: 'hidden' });

  const [call] = await labCalls(fakes, 'coach');
  assert.deepEqual(call.body, { currentPrompt: 'Summarise the article.' }, 'no model selected: no currentModel');
  assert.equal(call.authorized, true);
  const events = await labEvents(fakes, 3);
  assert.deepEqual(
    events.map((e) => e.metadata.gate),
    ['blocked', 'blocked', 'allowed'],
  );
  assert.equal(events[2].userId, 'user-ada');
  assert.equal(events[2].companyId, 'company-7');
}

async function fourDialogsApply({ page, dev, fakes }) {
  const prov = await seedProvider(dev, 'Fake OpenAI', 'openai');
  await seedModel(dev, prov.id, 'alpha');
  await seedModel(dev, prov.id, 'beta');
  await openStudio(page, dev);
  await connect(page, dev);
  await selectModel(page, 'alpha');
  await selectModel(page, 'beta');
  const labels = ['Fake OpenAI::alpha', 'Fake OpenAI::beta'];
  const keys = [`${prov.id}::alpha`, `${prov.id}::beta`];

  // Compose: one proposal per model; the entry without a prompt is dropped.
  await fakes.cloud.lab({
    operation: 'metaprompt',
    body: {
      result: {
        perModelPrompts: [
          { modelCode: keys[0], prompt: 'Alpha prompt', rationale: 'Alpha likes lists.' },
          { modelCode: 'broken' },
          { modelCode: keys[1], prompt: 'Beta prompt' },
        ],
      },
    },
  });
  await openLab(page, 'Compose');
  const compose = dialog(page, 'Compose with AI');
  await compose.getByText('Will generate one variant for each of:').waitFor();
  await compose.locator('#lab-compose-task').fill('Summarise news');
  await compose.locator('#lab-compose-tone').fill('  neutral ');
  await compose.getByRole('button', { name: '✨ Generate prompt' }).click();
  // getByText matches in any case, and the form before the answer says "one variant for each of".
  await compose.getByText('Variant for', { exact: true }).waitFor();
  await compose.getByText('Alpha likes lists.').waitFor();
  await compose.locator('.p-dropdown:has(#lab-compose-variant)').click();
  await page.locator('.p-dropdown-item', { hasText: keys[1] }).click();
  await compose.getByRole('button', { name: 'Apply to editor' }).click();
  await compose.waitFor({ state: 'hidden' });
  assert.equal(await editorText(page), 'Beta prompt');
  assert.deepEqual((await labCalls(fakes, 'metaprompt'))[0].body, {
    taskDescription: 'Summarise news',
    targetModels: labels,
    constraints: { tone: 'neutral', outputFormat: 'text' },
  });

  // Optimize opens in cohort mode with two models selected.
  await fakes.cloud.lab({ operation: 'optimize-for-cohort', body: { result: { unifiedPrompt: 'Unified prompt' } } });
  await openLab(page, 'Optimize');
  const optimize = dialog(page, 'Robust across all selected models');
  await optimize.getByText('Cohort (2)').waitFor();
  await optimize.getByRole('button', { name: '✨ Generate suggestion' }).click();
  await optimize.locator('#lab-optimize-result').waitFor();
  assert.equal(await optimize.locator('#lab-optimize-result').inputValue(), 'Unified prompt');
  await optimize.getByRole('button', { name: 'Apply to editor' }).click();
  await optimize.waitFor({ state: 'hidden' });
  assert.equal(await editorText(page), 'Unified prompt');
  assert.deepEqual((await labCalls(fakes, 'optimize-for-cohort'))[0].body, {
    currentPrompt: 'Beta prompt',
    cohortModels: labels,
    optimizeFor: ['accuracy'],
  });

  // Translate: the answer keyed by the target style wins.
  await fakes.cloud.lab({
    operation: 'translate-syntax',
    body: { result: { perModelVariants: { openai: 'In OpenAI style' }, translatedPrompt: 'ignored' } },
  });
  await openLab(page, 'Translate');
  const translate = dialog(page, 'Translate syntax');
  await translate.getByRole('button', { name: '✨ Translate' }).click();
  await translate.locator('#lab-translate-result').waitFor();
  assert.equal(await translate.locator('#lab-translate-result').inputValue(), 'In OpenAI style');
  await translate.getByRole('button', { name: 'Apply to editor' }).click();
  await translate.waitFor({ state: 'hidden' });
  assert.equal(await editorText(page), 'In OpenAI style');
  assert.deepEqual((await labCalls(fakes, 'translate-syntax'))[0].body, {
    currentPrompt: 'Unified prompt',
    fromProvider: 'anthropic',
    toProvider: 'openai',
  });

  // Variations: only described rows count and travel.
  await fakes.cloud.lab({
    operation: 'vary',
    body: {
      result: {
        variants: [
          { name: 'scientific', prompt: 'A scientific take', rationale: 'Precise.' },
          { name: 'casual', prompt: 'A casual take' },
        ],
      },
    },
  });
  await openLab(page, 'Variations');
  const vary = dialog(page, 'Generate Variations');
  await vary.getByText('0 of 5 variations described').waitFor();
  await vary.getByRole('button', { name: '✨ Generate variant' }).waitFor();
  await vary.getByPlaceholder('Variant name (e.g. scientific)').fill(' scientific ');
  await vary.getByPlaceholder('How should this variant differ from the base prompt?').fill('more scientific tone');
  await vary.getByRole('button', { name: 'Add variation' }).click();
  await vary.getByPlaceholder('Variant name (e.g. scientific)').nth(1).fill('half-described');
  await vary.getByText('1 of 5 variations described').waitFor();
  await vary.getByRole('button', { name: '✨ Generate 1 variant' }).click();
  await vary.locator('.p-dropdown:has(#lab-variations-variant)').click();
  await page.locator('.p-dropdown-item', { hasText: 'casual' }).click();
  await vary.getByRole('button', { name: 'Apply to editor' }).click();
  await vary.waitFor({ state: 'hidden' });
  assert.equal(await editorText(page), 'A casual take');
  assert.deepEqual((await labCalls(fakes, 'vary'))[0].body, {
    currentPrompt: 'In OpenAI style',
    variations: [{ name: 'scientific', instruction: 'more scientific tone' }],
    currentModel: keys[0],
  });
}

async function renewedAndRefused({ page, dev, fakes }) {
  await openStudio(page, dev);
  await connect(page, dev);
  await typePrompt(page, 'Write a haiku.');

  // The stored access token stops working: one renewal, then the call succeeds.
  await fakes.cloud.revoke();
  await fakes.cloud.lab({ operation: 'translate-syntax', body: { result: { translatedPrompt: 'Haiku, GPT style' } } });
  await labButton(page, 'Translate').click();
  const translate = dialog(page, 'Translate syntax');
  await translate.getByRole('button', { name: '✨ Translate' }).click();
  await translate.locator('#lab-translate-result').waitFor();
  assert.equal(await translate.locator('#lab-translate-result').inputValue(), 'Haiku, GPT style');
  assert.deepEqual(
    (await labCalls(fakes, 'translate-syntax')).map((c) => c.authorized),
    [false, true],
  );
  await translate.getByRole('button', { name: 'Discard' }).click();

  // A refusal keeps the dialog open with the service's message; the user may try again.
  await fakes.cloud.lab({
    operation: 'translate-syntax',
    status: 422,
    body: { message: 'The prompt is too long to translate.', code: 'prompt_too_long' },
  });
  await translate.getByRole('button', { name: '✨ Translate' }).click();
  await translate.locator('.labErrorBox', { hasText: 'The prompt is too long to translate.' }).waitFor();
  assert.equal(await translate.isVisible(), true);
  await fakes.cloud.lab({ operation: 'translate-syntax', status: 500, body: 'upstream exploded' });
  await translate.getByRole('button', { name: '✨ Translate' }).click();
  await translate.locator('.labErrorBox', { hasText: 'Lab Assistant call failed (HTTP 500)' }).waitFor();
  await translate.getByRole('button', { name: 'Cancel' }).click();
  await translate.waitFor({ state: 'hidden' });
  assert.equal(await page.locator('#prompt-main').inputValue(), 'Write a haiku.', 'the editor is untouched');

  // A session that cannot be renewed closes the dialog and offers the sign-in instead.
  await fakes.cloud.revoke({ refreshTokens: true });
  await labButton(page, 'Translate').click();
  await translate.getByRole('button', { name: '✨ Translate' }).click();
  const prompt = dialog(page, 'Sign in to use Lab Assistant');
  await prompt.getByText('Blocked operation: translate-syntax').waitFor();
  await translate.waitFor({ state: 'hidden' });
  await prompt.getByRole('button', { name: 'Maybe later' }).click();
  await prompt.waitFor({ state: 'detached' });
}

export const labJourneys = [
  {
    name: 'lab: signed out, Coach offers sign-in and records a blocked run; signing in opens Coach, which applies suggestions',
    fakes: true,
    cloud: true,
    timing: FAST,
    run: signInPromptThenCoach,
  },
  {
    name: 'lab: Compose, Optimize, Translate and Variations apply their proposals',
    fakes: true,
    cloud: true,
    timing: FAST,
    run: fourDialogsApply,
  },
  {
    name: 'lab: a 401 is renewed once; 422 and 500 show in the error box; a lost session offers sign-in',
    fakes: true,
    cloud: true,
    timing: FAST,
    run: renewedAndRefused,
  },
];
