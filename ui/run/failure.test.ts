import { describe, expect, it } from 'vitest';
import { failureSummary, providerMessage } from './failure';

const chat = (status: string, body: string) => `chat failed (${status}): ${body}`;

const OPENAI_401 = JSON.stringify({
  error: {
    message: 'Incorrect API key provided: sk-REDACTED. You can find your API key at https://platform.openai.com.',
    type: 'invalid_request_error',
    param: null,
    code: 'invalid_api_key',
  },
});
const OPENAI_429 = JSON.stringify({
  error: {
    message: 'You exceeded your current quota, please check your plan and billing details.',
    type: 'insufficient_quota',
    param: null,
    code: 'insufficient_quota',
  },
});
const ANTHROPIC_529 = JSON.stringify({
  type: 'error',
  error: { type: 'overloaded_error', message: 'Overloaded' },
  request_id: 'req_011CSHoEeqs5C35K2UUqR7Fy',
});
const ANTHROPIC_429 = JSON.stringify({
  type: 'error',
  error: { type: 'rate_limit_error', message: 'Number of request tokens has exceeded your per-minute rate limit' },
});
const GEMINI_400 = JSON.stringify(
  {
    error: {
      code: 400,
      message: 'API key not valid. Please pass a valid API key.',
      status: 'INVALID_ARGUMENT',
      details: [{ '@type': 'type.googleapis.com/google.rpc.ErrorInfo', reason: 'API_KEY_INVALID' }],
    },
  },
  null,
  2,
);
const COHERE_400 = JSON.stringify({ id: 'f2b1', message: "invalid request: model 'command-x' not found" });
const MISTRAL_401 = JSON.stringify({ object: 'error', message: 'Unauthorized', type: 'invalid_request_error' });
const XAI_400 = JSON.stringify({ code: 'Client specified an invalid argument', error: 'Incorrect API key provided.' });
const FAL_401 = JSON.stringify({ detail: 'Invalid Key Authorization header format' });
const FAL_422 = JSON.stringify({
  detail: [{ loc: ['body', 'image_size'], msg: 'value is not a valid enumeration member', type: 'type_error.enum' }],
});
const CLOUDFLARE_502 = `<!DOCTYPE html>
<html>
<head><title>502 Bad Gateway</title></head>
<body><center><h1>502 Bad Gateway</h1></center><hr><center>cloudflare</center></body>
</html>`;

describe('failure summary', () => {
  it.each([
    ['OpenAI key', chat('401 Unauthorized', OPENAI_401), OPENAI_401.match(/Incorrect[^"]+/)![0]],
    [
      'OpenAI quota (a 429)',
      chat('429 Too Many Requests', OPENAI_429),
      'Rate limited by OpenAI: You exceeded your current quota, please check your plan and billing details.',
    ],
    ['Anthropic overload', chat('529', ANTHROPIC_529), 'Overloaded'],
    [
      'Anthropic rate limit',
      chat('429 Too Many Requests', ANTHROPIC_429),
      'Rate limited by OpenAI: Number of request tokens has exceeded your per-minute rate limit',
    ],
    ['Gemini', chat('400 Bad Request', GEMINI_400), 'API key not valid. Please pass a valid API key.'],
    ['Cohere', chat('400 Bad Request', COHERE_400), "invalid request: model 'command-x' not found"],
    ['Mistral', chat('401 Unauthorized', MISTRAL_401), 'Unauthorized'],
    ['xAI', chat('400 Bad Request', XAI_400), 'Incorrect API key provided.'],
    ['fal text detail', `fal request failed (401 Unauthorized): ${FAL_401}`, 'Invalid Key Authorization header format'],
    [
      'fal validation detail',
      `fal request failed (422 Unprocessable Entity): ${FAL_422}`,
      'image_size: value is not a valid enumeration member',
    ],
    ['429 without a body', chat('429 Too Many Requests', ''), 'Rate limited by OpenAI'],
    ['HTML error page', chat('502 Bad Gateway', CLOUDFLARE_502), '502 Bad Gateway'],
    ['JSON without a message', chat('500 Internal Server Error', '{"ok":false}'), '500 Internal Server Error'],
    [
      'plain text body',
      chat('503 Service Unavailable', 'upstream connect error\nreset reason: overflow'),
      '503 Service Unavailable: upstream connect error',
    ],
    [
      'excerpt cut short',
      chat('400 Bad Request', '{"error":{"message":"Prompt \\"x\\" too long","padding":"' + 'x'.repeat(50) + '…'),
      'Prompt "x" too long',
    ],
    [
      'connection refused',
      "error sending request for url (https://api.openai.com/v1/chat/completions): Failed to connect to api.openai.com port 443 after 2 ms: Couldn't connect to server",
      "Could not reach OpenAI: Failed to connect to api.openai.com port 443 after 2 ms: Couldn't connect to server",
    ],
    [
      'time-out',
      'error sending request for url (http://127.0.0.1:9/v1/messages): operation timed out',
      'Could not reach OpenAI: operation timed out',
    ],
  ])('%s', (_, error, summary) => expect(failureSummary(error, 'OpenAI')).toBe(summary));

  it.each([['Stopped'], ['Prompt is empty.'], ['API key is required. Add a key in Providers and save.']])(
    'a short message "%s" needs no summary',
    (error) => expect(failureSummary(error, 'OpenAI')).toBeUndefined(),
  );

  it('keeps a summary to one line of at most 200 characters', () => {
    const long = chat('400 Bad Request', JSON.stringify({ error: { message: 'word '.repeat(100) + '\nsecond' } }));
    const summary = failureSummary(long, 'OpenAI')!;
    expect(summary).toHaveLength(200);
    expect(summary.endsWith('…')).toBe(true);
    expect(summary).not.toContain('\n');
    const multiLine = 'first line\nsecond line';
    expect(failureSummary(multiLine, 'OpenAI')).toBe('first line second line');
  });

  it('finds no message in bodies that carry none', () => {
    for (const body of ['', 'null', '[]', '{"error":{"code":5}}', '{"message":"  "}', CLOUDFLARE_502])
      expect(providerMessage(body), body).toBeUndefined();
    expect(providerMessage('[{"error":{"message":"first of a list"}}]')).toBe('first of a list');
  });
});
