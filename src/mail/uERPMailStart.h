#pragma once
// Puts the mail unit's operations into the main window's hooks (uERPNachbarDienste) and the
// detail mask's: the mail workspace, the binding of the masks' mail views to a ticket's mails,
// fetching now, ticket from mail, and, through the dialog units' own registrations, the
// settings, mailbox test, ticket and single-mail dialogs. Call it before the main window is
// made: the window binds the masks' mail views only when ERPMailBindungLaden is set then.
void InitializeMail();
