// The busy overlay's state: how many uploads run, and the label and progress of the latest one.
import { create } from 'zustand';

interface BusyState {
  count: number;
  label: string;
  /** Fraction sent, 0 to 1; null while no total is known. */
  progress: number | null;
  start: (label: string) => void;
  setProgress: (fraction: number) => void;
  end: () => void;
}

const IDLE = { count: 0, label: '', progress: null } as const;

export const useBusy = create<BusyState>()((set) => ({
  ...IDLE,
  start: (label) => set((s) => ({ count: s.count + 1, label, progress: null })),
  setProgress: (fraction) => set({ progress: Math.min(1, Math.max(0, fraction)) }),
  // An unbalanced end never takes the count below zero.
  end: () => set((s) => (s.count <= 1 ? IDLE : { count: s.count - 1 })),
}));
