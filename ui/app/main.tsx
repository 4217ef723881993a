import { PrimeReactProvider } from 'primereact/api';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import 'primeicons/primeicons.css';
import './styles/theme.css';
import './styles/shell.css';
import './styles/studio.css';
import './styles/library.css';
import './styles/kit.css';
import './styles/history.css';
import { App } from './App';
import { applyAppearance, readAppearance } from './applyAppearance';
import { applySystemTitleBar, readSystemTitleBar } from '../core/titleBar';

applyAppearance(readAppearance());
applySystemTitleBar(readSystemTitleBar());

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <PrimeReactProvider>
      <App />
    </PrimeReactProvider>
  </StrictMode>,
);
