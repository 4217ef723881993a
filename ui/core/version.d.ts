/** The release version, read from the repository's VERSION file at build time. */
declare const __LUMORA_VERSION__: string;
