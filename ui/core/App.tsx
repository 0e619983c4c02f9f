// Placeholder until the sign-in view exists.
export function App() {
  return (
    <main className="splash">
      <h1 className="splash__name">Keldra</h1>
    </main>
  );
}
