import { PrivacySection } from '../../account/PrivacySection';
import { HAS_WINDOW_BUTTONS, OS, startDragging } from '../../core/platform';
import { WindowButtons } from '../../frame/WindowButtons';
import UpdatesSection from '../../updates/UpdatesSection';
import { HistorySection } from '../../history/HistorySection';
import { AppearanceSection } from './AppearanceSection';
import { RunsSection } from './RunsSection';

export default function SettingsView({ onBack }: { onBack: () => void }) {
  return (
    <div className="shell">
      <header className="topChrome">
        <div className={OS === 'macos' ? 'topChromeRow topChromeRowMac' : 'topChromeRow'}>
          <div className="titleDragRegion" data-drag-region onMouseDown={startDragging}>
            <span className="settingsTitle">Settings</span>
          </div>
          <div className="topChromeActions">
            <button type="button" className="chromeButton" onClick={onBack}>
              <i aria-hidden="true" className="pi pi-arrow-left" /> Back to Prompt Studio
            </button>
          </div>
          {HAS_WINDOW_BUTTONS && <WindowButtons />}
        </div>
      </header>
      <div className="docTabStrip tabStrip" data-drag-region onMouseDown={startDragging}>
        <button type="button" className="docTab" onClick={onBack} onMouseDown={(e) => e.stopPropagation()}>
          Prompt Studio
        </button>
        <span className="docTab docTabActive">Settings</span>
      </div>
      <main className="body">
        <AppearanceSection />
        <RunsSection />
        <UpdatesSection />
        <PrivacySection />
        <HistorySection />
      </main>
    </div>
  );
}
