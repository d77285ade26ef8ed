#pragma once
// One phone call as it travels from its sources (the line monitor, a call link, the test call)
// to the call dialog, and the two events that carry calls. QtCore only: the call-link hand-over
// and the shell use it before any widget exists.
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

enum class TERPAnrufRichtung { arEingehend, arAusgehend };

struct TERPAnruf {
  uint32_t CallId = 0; // the line's call handle; 0 for call links and the test call
  TERPAnrufRichtung Richtung = TERPAnrufRichtung::arEingehend;
  QString Nummer;  // the other party's number as delivered; may be empty
  QString Name;    // the other party's name as delivered; may be empty
  QString Leitung; // line name; "Link" for call links, "Test" for the test call
  QDateTime Zeitpunkt; // local time the call was first reported
};

// A call is to be shown.
using TERPAnrufEvent = std::function<void(const TERPAnruf &AAnruf)>;
// The call with this handle has ended.
using TERPAnrufEndeEvent = std::function<void(uint32_t ACallId)>;
