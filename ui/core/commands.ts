import type { ChatResult, Json, ModelRow, ProviderDto, ProviderKindOption, SavedModel } from '../lib/types';

/** What the page sends to add or update a saved model: the record without its id and dates. */
export type SavedModelInput = Omit<SavedModel, 'id' | 'createdAt' | 'updatedAt'>;

export interface BuildSettings {
  makerSiteUrl?: string;
  makerNotice?: string;
  privacyPolicyUrl?: string;
  falMediaHostMarkers?: string[];
  cloudApiBase?: string;
  signInHostAliases?: string[];
  signInCanonicalHost?: string;
}

/** A finished or stopped run for the history: its workspace and its answered results. */
export interface HistoryRecordInput {
  runId: string;
  startedAt: string;
  endedAt: string;
  studioState: unknown;
  scenarioId: string | null;
  /** Stop ended it before every call had answered. */
  stopped?: boolean;
  /** A retry of the run's failed cells: this record replaces the run's earlier one. */
  replace?: boolean;
  /**
   * Adds the results to the run (made when missing) at their `position`s, replacing results
   * already there, and moves its end, stop mark and counts along.
   */
  append?: boolean;
  results: unknown[];
}

/** One planned call of a batch run; `position` is its result's place in the run. */
export interface BatchCellInput {
  position: number;
  providerId: string;
  modelId: string;
  variantId: string;
  /** The compiled user message. */
  prompt: string;
  rowId?: string;
  rowIndex?: number;
  rowValues?: Record<string, string>;
  sample?: number;
}

/** A run handed to the providers' batch services; its results land in the History run `runId`. */
export interface BatchRunInput {
  runId: string;
  startedAt: string;
  studioState: unknown;
  scenarioId?: string | null;
  /** Sent with every call; its `evaluators` check each result as it lands. */
  parameters: Json;
  /** 1 to 100,000 cells. */
  cells: BatchCellInput[];
}

export type BatchJobState = 'queued' | 'running' | 'ended' | 'failed' | 'expired' | 'cancelling' | 'cancelled';

/** A provider batch of a run, as the native side tracks it ("batch_job_update" events carry the same). */
export interface BatchJob {
  jobId: string;
  runId: string;
  providerId: string;
  kind: string;
  /** Set for per-model services (Gemini). */
  modelId: string | null;
  /** The provider's id; null until it accepted the batch. */
  remoteId: string | null;
  state: BatchJobState;
  total: number;
  succeeded: number;
  failed: number;
  submittedAt: string | null;
  expectedAt: string | null;
  nextPollAt: string | null;
  pollIntervalMs: number;
  costUsd: number | null;
  /** The provider's words for a failed batch; empty or null when none. */
  message: string | null;
  /** Every item is in History: nothing more will change. */
  settled: boolean;
}

/** Argument keys and results of every command the page calls. */
export interface Commands {
  provider_kinds_list: [Record<string, never>, ProviderKindOption[]];
  providers_list: [Record<string, never>, ProviderDto[]];
  providers_upsert: [
    {
      input: {
        id: string | null;
        name: string;
        providerKind: string;
        apiKey: string | null;
        clearApiKey: boolean;
        baseUrl?: string | null;
        maxParallelRequests?: number | null;
        maxAttempts?: number | null;
      };
    },
    ProviderDto,
  ];
  providers_remove: [{ id: string }, null];
  saved_models_list: [Record<string, never>, SavedModel[]];
  saved_models_add: [{ input: SavedModelInput }, SavedModel];
  saved_models_update: [{ input: SavedModelInput & { id: string } }, SavedModel];
  saved_models_remove: [{ id: string }, null];
  provider_list_models: [{ providerId: string }, ModelRow[]];
  chat_completion_invoke: [
    {
      input: {
        providerId: string;
        modelId: string;
        messages: Array<{ role: string; content: string }>;
        parameters: Json;
        /**
         * Ask for a streamed reply (default false). With a `taskId`, its text arrives as
         * "chat_completion_delta" events `{ taskId, text }` before the answer; the answer is
         * still the whole result.
         */
        stream?: boolean;
      };
      /** Chosen by the caller so the call can be aborted with `chat_completion_cancel`. */
      taskId?: string;
    },
    ChatResult,
  ];
  /** Aborts a chat call; an unknown or finished id is a no-op. */
  chat_completion_cancel: [{ taskId: string }, null];
  recent_session_load: [Record<string, never>, unknown];
  recent_session_save: [{ payload: unknown }, null];
  read_file_bytes: [{ path: string }, Uint8Array];
  scenarios_list: [Record<string, never>, unknown[]];
  scenarios_save: [
    {
      input: { scenarioId: string; name: string; description: string | null; tags: string[]; studioState: unknown };
    },
    { scenario_id: string; name: string },
  ];
  scenarios_delete: [{ scenarioId: string }, null];
  /** Removes a deleted scenario's media folder; a scenario that exists keeps its media. */
  scenarios_remove_media: [{ scenarioId: string }, null];
  lab_assistant_invoke: [{ accessToken: string; operation: string; body: unknown }, { status: number; body: unknown }];
  download_url_to_downloads: [{ url: string; relativePath: string }, string];
  write_bytes_to_downloads: [{ relativePath: string; bytes: Uint8Array }, string];
  resolve_downloads_path: [{ relativePath: string }, string];
  start_desktop_auth: [{ mode: string }, { sessionId: string; loginUrl: string; expiresAt: string }];
  poll_desktop_auth: [
    { sessionId: string },
    { status: string; accessToken: string | null; refreshToken: string | null; userEmail: string | null },
  ];
  open_auth_in_browser: [{ url: string }, null];
  verify_auth_session: [{ accessToken: string }, unknown];
  /** Renews the session the native side keeps; the page learns the new access token only. */
  refresh_auth_token: [Record<string, never>, { accessToken: string | null; hasSession: boolean }];
  logout_auth_session: [Record<string, never>, null];
  auth_session_load: [Record<string, never>, { accessToken: string | null; hasSession: boolean }];
  /** Tokens an older build kept in local storage, handed over once. */
  auth_session_import: [{ accessToken: string | null; refreshToken: string | null; type: string | null }, null];
  telemetry_install_id: [Record<string, never>, string];
  telemetry_send_batch: [{ events: unknown[] }, number];
  history_record: [{ input: HistoryRecordInput; keep?: number }, { run_id: string; removed: string[] }];
  history_list: [{ limit?: number; before?: string; search?: string }, unknown[]];
  history_get: [{ runId: string }, unknown];
  history_delete: [{ runId: string }, null];
  history_clear: [Record<string, never>, null];
  /** Submits the run's batches (calls of kinds without a batch service run live); answers once all are sent. */
  batch_run_start: [{ input: BatchRunInput; keep?: number }, { runId: string; jobs: BatchJob[]; live: number }];
  /** Newest first; of one run when given. */
  batch_jobs_list: [{ runId?: string }, BatchJob[]];
  /** Cancels the run's batches at the providers and stops its live calls; unanswered cells fail "Cancelled". */
  batch_run_cancel: [{ runId: string }, null];
  'plugin:asset|convert_file_src': [{ path: string }, string];
  app_build_settings: [Record<string, never>, BuildSettings];
  'plugin:app|version': [Record<string, never>, string];
  'plugin:dialog|open': [
    { multiple: boolean; directory: boolean; filters?: Array<{ name: string; extensions: string[] }> },
    string | string[] | null,
  ];
  'plugin:opener|open_url': [{ url: string }, null];
  'plugin:window|minimize': [Record<string, never>, null];
  'plugin:window|toggle_maximize': [Record<string, never>, null];
  'plugin:window|is_maximized': [Record<string, never>, boolean];
  'plugin:window|close': [Record<string, never>, null];
  'plugin:window|start_dragging': [Record<string, never>, null];
  'plugin:window|set_decorations': [{ decorations: boolean }, null];
  'plugin:updater|check': [Record<string, never>, unknown];
  'plugin:updater|download_and_install': [Record<string, never>, null];
  'plugin:process|restart': [Record<string, never>, null];
}

export type CommandName = keyof Commands;
export type ArgsOf<C extends CommandName> = Commands[C][0];
export type ResultOf<C extends CommandName> = Commands[C][1];
