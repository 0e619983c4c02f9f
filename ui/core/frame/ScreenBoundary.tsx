import { Component, type ErrorInfo, type ReactNode } from 'react';
import { useTranslate } from '../lang';

interface State {
  error: Error | null;
}

/** Keeps one failing screen from taking the frame down; the frame remounts it on every switch. */
export class ScreenBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('Errore di rendering', error, info.componentStack);
  }

  override render(): ReactNode {
    const { error } = this.state;
    if (!error) return this.props.children;
    return <ScreenFailure error={error} onRetry={() => this.setState({ error: null })} />;
  }
}

function ScreenFailure({ error, onRetry }: { error: Error; onRetry: () => void }) {
  const t = useTranslate();
  return (
    <section className="card screen-failure" role="alert">
      <h2 className="card__title">{t('Qualcosa è andato storto in questa schermata')}</h2>
      <pre className="screen-failure__message">{error.message}</pre>
      <button type="button" className="btn" onClick={onRetry}>
        {t('Riprova')}
      </button>
    </section>
  );
}
