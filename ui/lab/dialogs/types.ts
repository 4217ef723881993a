import type { ProviderDto } from '../../lib/types';
import type { JsonObject } from '../model/answer';
import type { LabAssistantOutcome } from '../model/outcome';
import type { RunWithOption } from '../model/runWith';

/** Runs one operation through the relay (the front end's run with its 401 renewal). */
export type RunLab = (operation: string, input: JsonObject) => Promise<LabAssistantOutcome>;

/** Adds one prompt variant per suggestion, beside the editor's. */
export type AddVariants = (items: ReadonlyArray<{ label?: string; text: string }>) => void;

/** What every lab dialog receives from the studio. */
export interface LabDialogProps {
  visible: boolean;
  onClose: () => void;
  editorText: string;
  /** Selected model keys in selection order. */
  selectedKeys: readonly string[];
  providers: readonly ProviderDto[];
  /** Replaces the editor text. */
  onApply: (text: string) => void;
  onAddVariants: AddVariants;
  /** Runs the dialog's operation where "Run with" says. */
  run: RunLab;
  runWith: string;
  runWithOptions: readonly RunWithOption[];
  onRunWith: (value: string) => void;
  /** Gets every outcome that is not a success (the sign-in prompt opens on "unauthenticated"). */
  onOutcome: (outcome: LabAssistantOutcome, operation: string) => void;
}
