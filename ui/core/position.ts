// The device's current position, for the work zone of an asset and for punches.

export interface Position {
  latitude: number;
  longitude: number;
  accuracy_m: number;
}

/** One fresh, precise fix: a cached position would put a punch where the user was before. */
const FIX_TIMEOUT_MS = 20000;

export function currentPosition(): Promise<Position> {
  const geo = typeof navigator === 'undefined' ? undefined : navigator.geolocation;
  if (!geo) return Promise.reject(new Error('Posizione non disponibile su questo dispositivo.'));
  return new Promise((resolve, reject) => {
    geo.getCurrentPosition(
      (p) =>
        resolve({
          latitude: p.coords.latitude,
          longitude: p.coords.longitude,
          accuracy_m: p.coords.accuracy,
        }),
      (e) =>
        reject(
          new Error(
            e.code === e.PERMISSION_DENIED
              ? 'Permesso di posizione negato.'
              : 'Posizione non disponibile.',
          ),
        ),
      { enableHighAccuracy: true, timeout: FIX_TIMEOUT_MS, maximumAge: 0 },
    );
  });
}
