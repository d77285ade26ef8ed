#pragma once
// Fields a record rarely sets, kept out of line. Records that exist once per word of a document
// (text tokens, paint plan fragments) carry groups of fields that only a few of them use: the
// image and form-control values of a token, the clip, transform and filter values of a fragment.
// Held in line they cost every record their bytes; held here they cost one pointer, and a record
// whose group was never set shares nothing at all. Copies share the group until one of them
// edits it (copy on write), so copying a token list stays as cheap as before.
#include <QSharedData>
#include <QTypeInfo>

namespace kivHtml {

template <typename TFields> class THtmlRareFields {
public:
  // The group as set, or the group's defaults when none was set.
  const TFields &Get() const { return FData ? static_cast<const TFields &>(*FData) : Defaults(); }
  // The group for writing: made on first use, detached from the copies that share it.
  TFields &Edit()
  {
    if (!FData)
      FData = new TData();
    else
      FData.detach();
    return *FData;
  }
  // Whether the group was ever written (a written group may still hold the defaults).
  bool IsHeld() const { return bool(FData); }
  // Equal by value: an unset group equals a group written with the defaults.
  bool operator==(const THtmlRareFields &AOther) const
  {
    return FData == AOther.FData || Get() == AOther.Get();
  }

private:
  struct TData : QSharedData, TFields {};
  static const TFields &Defaults()
  {
    static const TFields KDefaults;
    return KDefaults;
  }
  QExplicitlySharedDataPointer<TData> FData;
};

} // namespace kivHtml

// One pointer: moves as bytes like the shared strings beside it.
template <typename TFields> Q_DECLARE_TYPEINFO_BODY(kivHtml::THtmlRareFields<TFields>, Q_RELOCATABLE_TYPE);
