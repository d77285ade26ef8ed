#pragma once
// The workflow service of the stand-in server ("WorkflowService", beside its three AI
// operations): the tenant's workflow definitions (catalogue table "workflows", the JSON in
// kiv_workflow_definitionen, webhook secrets apart in kiv_workflow_geheimnisse and never
// answered), saving with the shared model's gap check, three templates, runs interpreted on the
// server (workflow_instanzen, workflow_protokoll; approvals and tasks as workflow_aufgaben rows
// that a run waits on) and decisions with their checks. Every read and write is limited to the
// caller's tenant, every right is checked here (the client's checks only spare a round trip), and
// definitions from clients are capped before they are read.
#include "kivServer.Daten.h"

#include <QString>

#include <functional>

namespace kivServer {

// Limits of a definition sent by a client.
inline constexpr qsizetype kWorkflowMaxJsonBytes = 4 * 1024 * 1024;
inline constexpr int kWorkflowMaxKnoten = 2000;
inline constexpr int kWorkflowMaxKanten = 5000;
// Steps of one run (a resumed run counts on).
inline constexpr int kWorkflowMaxSchritte = 1000;

// Hands the workflow operations "WorkflowService.*" (all but the AI ones) to ARegistrieren.
void WorkflowRegistrieren(const std::function<void(const char *, const char *, TDatenHandler)> &ARegistrieren);

} // namespace kivServer
