// The import dialog on a page of its own, for the kind "ums": no screen offers it for that kind,
// and the browser tests need it against the real server.
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../../ui/styles/app.css';
import { ImportButton } from '../../ui/core/files/ImportDialog';

function Page() {
  const [imports, setImports] = useState(0);
  return (
    <main style={{ padding: 20 }}>
      <ImportButton
        kind="ums"
        label="unità di misura"
        onImported={() => setImports((n) => n + 1)}
      />
      <p data-testid="imports">{imports}</p>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Page />
  </StrictMode>,
);
