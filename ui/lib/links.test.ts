import { describe, expect, it } from 'vitest';
import { isWebAddress } from './links';

describe('web addresses', () => {
  it.each([
    ['https://x.test/f', true],
    ['HTTP://x.test/f', true],
    [' https://x.test/f', false],
    ['https:x.test', false],
    ['data:text/plain,hi', false],
    ['blob:http://127.0.0.1/1', false],
    ['file:///etc/passwd', false],
    ['javascript:alert(1)', false],
  ])('%s is a web address: %s', (url, web) => expect(isWebAddress(url)).toBe(web));
});
