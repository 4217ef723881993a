import maker from '../frame/assets/maker.svg';
import { openExternal } from '../core/platform';
import { useBuildSettings } from '../core/settingsContext';

export type RailTab = 'scenarios' | 'models' | 'providers' | 'history';

const TABS: Array<[RailTab, string, string]> = [
  ['scenarios', 'Scenarios', 'pi-bookmark'],
  ['models', 'Models', 'pi-list'],
  ['providers', 'Providers', 'pi-server'],
  ['history', 'History', 'pi-clock'],
];

interface Props {
  value: RailTab;
  onChange: (t: RailTab) => void;
  collapsed?: boolean;
  onToggleCollapse?: () => void;
}

export function Rail({ value, onChange, collapsed, onToggleCollapse }: Props) {
  const site = useBuildSettings().makerSiteUrl;
  return (
    <nav className="rail" role="tablist" aria-label="Sidebar">
      {TABS.map(([tab, label, icon]) => (
        <button
          key={tab}
          type="button"
          role="tab"
          aria-selected={value === tab}
          aria-label={label}
          title={label}
          className={value === tab ? 'railBtn railBtnActive' : 'railBtn'}
          onClick={() => onChange(tab)}
        >
          <i aria-hidden="true" className={`pi ${icon}`} />
        </button>
      ))}
      {onToggleCollapse && (
        <button
          type="button"
          className="railBtn railCollapse"
          aria-label={collapsed ? 'Show side panel' : 'Hide side panel'}
          aria-expanded={!collapsed}
          title={collapsed ? 'Show side panel' : 'Hide side panel'}
          onClick={onToggleCollapse}
        >
          <i aria-hidden="true" className={collapsed ? 'pi pi-angle-double-right' : 'pi pi-angle-double-left'} />
        </button>
      )}
      <a
        className="railBrandLink"
        href={site ?? '#'}
        onClick={(e) => {
          e.preventDefault();
          if (site) openExternal(site);
        }}
      >
        <img src={maker} alt="Maker" />
      </a>
    </nav>
  );
}
