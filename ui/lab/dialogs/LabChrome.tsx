// The conventions every lab dialog shares: badge header, error box, spinner.
import { ProgressSpinner } from 'primereact/progressspinner';
import type { ReactNode } from 'react';
import './lab.css';

export function LabHeader({ title, subtitle }: { title: string; subtitle?: string }) {
  return (
    <div className="labHeader">
      <span className="labBadge">✨ {title}</span>
      {subtitle && <span className="labSubtitle">{subtitle}</span>}
    </div>
  );
}

export function LabError({ message }: { message: string }) {
  return message ? (
    <div className="labErrorBox" role="alert">
      {message}
    </div>
  ) : null;
}

/** The buttons, and below them a 32-pixel spinner while a request runs. */
export function LabFooter({ busy, children }: { busy: boolean; children: ReactNode }) {
  return (
    <div className="labFooter">
      <div className="labButtons">{children}</div>
      {busy && (
        <div className="labSpinner">
          <ProgressSpinner style={{ width: 32, height: 32 }} strokeWidth="4" />
        </div>
      )}
    </div>
  );
}

/** Modal, closed by a click beside it; widths in rem, at most 95 % of the window. */
export function labDialogStyle(widthRem: number) {
  return { width: `${widthRem}rem`, maxWidth: '95vw' };
}
