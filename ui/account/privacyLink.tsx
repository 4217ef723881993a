import { invoke } from '../core/bridge';
import { useBuildSettings } from '../core/settingsContext';

/** Opens the privacy policy in the system browser, or in a new browser window when the opener fails. */
export function openPrivacyPolicy(url: string | undefined): void {
  if (!url) return;
  invoke('plugin:opener|open_url', { url }).catch(() => {
    window.open(url, '_blank', 'noopener');
  });
}

export function PrivacyPolicyLink() {
  const url = useBuildSettings().privacyPolicyUrl;
  return (
    <a
      className="privacyLink"
      href={url ?? '#'}
      onClick={(e) => {
        e.preventDefault();
        openPrivacyPolicy(url);
      }}
    >
      Read the privacy policy →
    </a>
  );
}
