#pragma once
// The mail enumerations shared by the mail list control, the mail list component, the filter
// tabs and the search. Stored and passed as their ordinal values (properties read through
// QObject::property carry them as int), so the order of the members is part of the contract.
#include <cstdint>

enum class TMailSortField : int32_t { msfDate = 0, msfFrom = 1, msfSubject = 2, msfSize = 3 };
enum class TMailListFilter : int32_t { mlfAll = 0, mlfUnread = 1 };
enum class TMailSearchScope : int32_t { mssCurrentFolder = 0, mssCurrentMailbox = 1, mssAllMailboxes = 2 };

inline constexpr int32_t kMailSortFieldCount = 4;
inline constexpr int32_t kMailListFilterCount = 2;
inline constexpr int32_t kMailSearchScopeCount = 3;
