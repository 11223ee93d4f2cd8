#pragma once

#include <QString>

// Service addresses and secrets. Each has a build default (a CMake cache
// variable of the same name) that the environment variable of the same name
// overrides at run time. Nothing else in the program reads the environment.
namespace settings {

QString apiBase();          // PELMAR_API_BASE, no trailing slash
QString webEvidenceBase();  // PELMAR_WEB_EVIDENCE_BASE
QString site();             // PELMAR_SITE
QString liveBase();         // PELMAR_LIVE_BASE, ends with "/"
QString streamKey();        // PELMAR_STREAM_KEY
QString ipEchoUrl();        // PELMAR_IP_ECHO_URL
QString caFile();           // PELMAR_CA_FILE, may be empty
QString tsaUrl();           // PELMAR_TSA_URL, the time-stamping authority; empty: none
QString tsaCaFile();        // PELMAR_TSA_CA_FILE, may be empty

// Adds the certificates of caFile() to the default TLS configuration's CA
// list. Peer verification is never turned off; an unreadable file adds
// nothing and returns false.
bool applyTlsTrust();

} // namespace settings
