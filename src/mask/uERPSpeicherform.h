#pragma once
// Storage forms of the values a detail mask hands back: what a control's state becomes as the
// record's cell text (docs/protocol.md), and when a cell goes back exactly as it was stored.
// Pure functions, so the rules are tested without a mask.
//
// The common rule: a control the user has not changed gives back the stored text unchanged.
// Converting the shown text back would round a number stored with more decimals than the field
// shows, clear a stored text the date field cannot read (a UTC time stamp) and shift a stored
// time the date field reads as local time; the user did not ask for any of that.
#include <QString>

#include <cstdint>

#include "platform/rtl/DateUtils.h"

// A secret's cell: the server never answers a secret, and an empty cell keeps what it stores.
// The text the edit was given (AGespeichert) is never sent back; only a changed text is.
QString ERPGeheimSpeicherform(const QString &AGespeichert, const QString &AText);

// A number edit's cell. AAngezeigt is the edit's text. When it is still the display form of the
// stored text, the stored text comes back unchanged; otherwise the typed text in the invariant
// storage form (FormatNumberInvariant).
QString ERPZahlSpeicherform(const QString &AGespeichert, const QString &AAngezeigt, const QString &AFormat,
                            int32_t ADezimal);

// The state of a date field, as the storage form needs it.
struct TERPDatumsZustand {
  bool Leer = true;        // no date value
  TDateTime Wert = 0;      // the value (local wall-clock time) when not Leer
  bool MitZeit = false;    // the field shows a time of day
  QString Angezeigt;       // the text the field's edit shows
};

// A date value as stored: "yyyy-mm-dd" for a date; with a time of day "yyyy-mm-ddThh:nn:ss"
// (local time), for a column whose key ends in "_utc" the UTC time stamp
// "yyyy-mm-ddThh:nn:ss.zzzZ".
QString ERPDatumAlsSpeicherform(const QString &ASpalte, TDateTime AWert, bool AMitZeit);

// A date field's cell:
// - empty field: a stored text it could not read and still shows comes back unchanged; a blank
//   field gives the empty text; other text in the edit (typed, not yet taken over) is read with
//   the date grammar, and kept as typed when it is no date;
// - a value equal to what the stored text reads as: the stored text unchanged;
// - else the value in its storage form (ERPDatumAlsSpeicherform).
QString ERPDatumSpeicherform(const QString &ASpalte, const QString &AGespeichert, const TERPDatumsZustand &AZustand);

// The empty-value rule of mandatory fields: trimmed; a check box counts as empty unless its
// value (lower case) is "ja", "true", "1" or "x"; any other control type when it is "".
bool ERPPflichtwertLeer(const QString &AControlType, const QString &AWert);

// Check boxes: what a value puts in (lower case, not trimmed: "ja", "true", "1", "x") and what a
// script's SetField puts in (trimmed, any case: also "j" and "wahr").
bool ERPHakenAusWert(const QString &AWert);
bool ERPHakenAusSkriptwert(const QString &AWert);

// The tag text of a number edit: "zahl:" + format + ":" + decimals. False for any other text;
// decimals that are no integer read as -1.
bool ERPZahlTagLesen(const QString &ATag, QString &AFormat, int32_t &ADezimal);
