#pragma once
// Nested busy cursor: the first switch-on sets the application's wait cursor, the matching last
// switch-off restores the normal one. UI thread only: calls from other threads are ignored, so
// worker code may call it without effect.
void BusyCursorOn();
void BusyCursorOff();  // without a matching switch-on it does nothing
int BusyCursorDepth(); // current nesting depth, never negative
