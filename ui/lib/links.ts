/**
 * Web addresses (http and https) are the only ones handed to the system opener or fetched by the
 * native side; anything else (data, blob, local files) stays in the app.
 */
export function isWebAddress(url: string): boolean {
  return /^https?:\/\//i.test(url);
}
