import type { ChatResult, Json, ModelRow, ProviderDto, ProviderKindOption, SavedModel } from '../lib/types';

export interface SavedModelInput {
  providerId: string;
  modelId: string;
  displayName: string;
  modality: string;
  referenceImage: boolean;
  referenceAudio: boolean;
  acceptsFileAttachments: boolean;
}

export interface BuildSettings {
  makerSiteUrl?: string;
  makerNotice?: string;
  privacyPolicyUrl?: string;
  falMediaHostMarkers?: string[];
}

/** A finished run for the history: its workspace and its answered results. */
export interface HistoryRecordInput {
  runId: string;
  startedAt: string;
  endedAt: string;
  studioState: unknown;
  scenarioId: string | null;
  results: unknown[];
}

/** Argument keys and results of every command the page calls. */
export interface Commands {
  provider_kinds_list: [Record<string, never>, ProviderKindOption[]];
  providers_list: [Record<string, never>, ProviderDto[]];
  providers_upsert: [
    { input: { id: string | null; name: string; providerKind: string; apiKey: string | null; clearApiKey: boolean } },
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
  read_file_bytes: [{ path: string }, number[]];
  scenarios_list: [Record<string, never>, unknown[]];
  scenarios_save: [
    {
      input: { scenarioId: string; name: string; description: string | null; tags: string[]; studioState: unknown };
    },
    { scenario_id: string; name: string },
  ];
  scenarios_delete: [{ scenarioId: string }, null];
  download_url_to_downloads: [{ url: string; relativePath: string }, string];
  write_bytes_to_downloads: [{ relativePath: string; bytes: Uint8Array | number[] }, string];
  resolve_downloads_path: [{ relativePath: string }, string];
  history_record: [{ input: HistoryRecordInput; keep?: number }, { run_id: string; removed: string[] }];
  history_list: [{ limit?: number; before?: string; search?: string }, unknown[]];
  history_get: [{ runId: string }, unknown];
  history_delete: [{ runId: string }, null];
  history_clear: [Record<string, never>, null];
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
  'plugin:window|close': [Record<string, never>, null];
  'plugin:window|start_dragging': [Record<string, never>, null];
  'plugin:window|set_decorations': [{ decorations: boolean }, null];
}

export type CommandName = keyof Commands;
export type ArgsOf<C extends CommandName> = Commands[C][0];
export type ResultOf<C extends CommandName> = Commands[C][1];
