import { memo } from 'react';
import type { ProviderDto } from '../lib/types';
import { EditorTabs } from './EditorTabs';
import type { VariantDot } from '../run/display';
import type { ToolbarButton } from '../lab/model/toolbar';
import { addWouldDuplicate, type VariantState } from '../run/variants';
import type { JudgeModelOption } from './EvaluatorComposer';
import { ParamsTab } from './ParamsTab';
import { PromptTab } from './PromptTab';
import { SelectionTab } from './SelectionTab';
import { ValuesTab } from './ValuesTab';
import { CasesTab } from './CasesTab';
import type { CaseTable } from '../run/testCases';
import type { CaseActions } from './useCases';
import { VariantBar } from './VariantBar';

export interface VariantActions {
  switchTo: (id: string) => void;
  rename: (id: string, label: string) => void;
  remove: (id: string) => void;
  add: () => void;
}

interface Props {
  index: number;
  onIndex: (i: number) => void;
  variants: VariantState;
  onEditor: (text: string) => void;
  /** One per variant, in order. */
  dots: readonly VariantDot[];
  running: boolean;
  variantActions: VariantActions;
  names: string[];
  values: Record<string, string>;
  onValue: (name: string, value: string) => void;
  /** The table as shown, with a column for every placeholder of the variants. */
  cases: CaseTable;
  caseNames: readonly string[];
  selectedRows: readonly string[];
  caseActions: CaseActions;
  /** Changes when the whole table is replaced. */
  casesKey: number;
  selected: string[];
  providers: ProviderDto[];
  paramsText: string;
  onParams: (text: string) => void;
  judgeModels: readonly JudgeModelOption[];
  onLabPress: (button: ToolbarButton) => void;
}

/**
 * The editor's tabs take no run results, only their per-variant dots: each results flush would
 * otherwise re-render the tab view, whose effect measures (and so lays out) the whole page.
 */
export const EditorTabsPane = memo(function EditorTabsPane(p: Props) {
  const variantBar = (
    <VariantBar
      variants={p.variants.variants}
      activeId={p.variants.activeId}
      duplicate={addWouldDuplicate(p.variants)}
      running={p.running}
      dots={p.dots}
      onSwitch={p.variantActions.switchTo}
      onRename={p.variantActions.rename}
      onDelete={p.variantActions.remove}
      onAdd={p.variantActions.add}
    />
  );
  return (
    <EditorTabs
      index={p.index}
      onIndex={p.onIndex}
      prompt={
        <PromptTab
          editor={p.variants.editor}
          variantId={p.variants.activeId}
          onEditor={p.onEditor}
          variantBar={variantBar}
          onLabPress={p.onLabPress}
        />
      }
      values={<ValuesTab names={p.names} values={p.values} onValue={p.onValue} />}
      cases={
        <CasesTab
          key={p.casesKey}
          table={p.cases}
          names={p.caseNames}
          selected={p.selectedRows}
          actions={p.caseActions}
        />
      }
      selection={<SelectionTab selected={p.selected} providers={p.providers} />}
      params={<ParamsTab paramsText={p.paramsText} onParams={p.onParams} judgeModels={p.judgeModels} />}
    />
  );
});
