import { TabPanel, TabView } from 'primereact/tabview';
import type { ReactNode } from 'react';

interface Props {
  index: number;
  onIndex: (i: number) => void;
  prompt: ReactNode;
  values: ReactNode;
  cases: ReactNode;
  selection: ReactNode;
  params: ReactNode;
}

export function EditorTabs({ index, onIndex, prompt, values, cases, selection, params }: Props) {
  return (
    <TabView className="editorTabs" activeIndex={index} onTabChange={(e) => onIndex(e.index)}>
      <TabPanel header="Prompt">{prompt}</TabPanel>
      <TabPanel header="Values">{values}</TabPanel>
      <TabPanel header="Test cases">{cases}</TabPanel>
      <TabPanel header="Selection">{selection}</TabPanel>
      <TabPanel header="Model params">{params}</TabPanel>
    </TabView>
  );
}
