import { ProgressSpinner } from 'primereact/progressspinner';

export function LoadingScreen() {
  return (
    <div className="loadingContainer">
      <ProgressSpinner style={{ width: 40, height: 40 }} strokeWidth="4" />
      <div>Loading workspace…</div>
    </div>
  );
}
