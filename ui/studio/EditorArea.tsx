import { Splitter, SplitterPanel } from 'primereact/splitter';
import type { ReactNode } from 'react';

interface Props {
  tabs: ReactNode;
  media: ReactNode | null;
  response: ReactNode;
}

export function EditorArea({ tabs, media, response }: Props) {
  return (
    <Splitter layout="vertical" className="editorSplit" stateKey="promptstudio-vsplit" stateStorage="local">
      <SplitterPanel size={58} minSize={28} className="splitPanelTop">
        {media ? (
          <Splitter className="falSplit" stateKey="promptstudio-prompt-fal-hsplit" stateStorage="local">
            <SplitterPanel size={75} minSize={40} className="splitPanelTabs">
              {tabs}
            </SplitterPanel>
            <SplitterPanel size={25} minSize={12} className="splitPanelFalColumn">
              {media}
            </SplitterPanel>
          </Splitter>
        ) : (
          tabs
        )}
      </SplitterPanel>
      <SplitterPanel size={42} minSize={18} className="splitPanelBottom">
        {response}
      </SplitterPanel>
    </Splitter>
  );
}
