/*
 * Keeps the handlers in lists by message type and calls them directly from the sender's Send, with
 * the message passed on as an untyped pointer.
 */
#include "platform/gui/MessageBus.h"

TMessageBus &TMessageBus::Default()
{
  static TMessageBus bus;
  return bus;
}

void TMessageBus::Unsubscribe(int AId)
{
  for (auto &[typ, liste] : FHandler)
    for (auto it = liste.begin(); it != liste.end(); ++it)
      if ((*it)->Id == AId) {
        (*it)->Aktiv = false;
        liste.erase(it);
        return;
      }
}

int TMessageBus::SubscriberCount() const
{
  int n = 0;
  for (const auto &[typ, liste] : FHandler)
    n += static_cast<int>(liste.size());
  return n;
}

void TMessageBus::Zustellen(std::type_index ATyp, const void *AMessage)
{
  const auto it = FHandler.find(ATyp);
  if (it == FHandler.end())
    return;
  // The copy shares its entries with FHandler, so Aktiv cleared by Unsubscribe during this loop is
  // seen here.
  const std::vector<std::shared_ptr<THandler>> kopie = it->second;
  for (const auto &h : kopie)
    if (h->Aktiv)
      h->Fn(AMessage);
}
