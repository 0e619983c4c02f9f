import { renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useLatestLoads } from './latest';

describe('useLatestLoads', () => {
  it('keeps only the newest load, and nothing once the screen has closed', () => {
    const { result, unmount } = renderHook(() => useLatestLoads());
    const first = result.current.begin();
    const second = result.current.begin();
    expect(first()).toBe(false);
    expect(second()).toBe(true);
    expect(result.current.open()).toBe(true);
    unmount();
    expect(second()).toBe(false);
    expect(result.current.open()).toBe(false);
  });
});
