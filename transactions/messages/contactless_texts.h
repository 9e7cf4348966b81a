// The two-line messages of contactless readers, and which of them each set has under which id.
#pragma once

#include <array>
#include <initializer_list>

#include "norvik/messages.h"

namespace nvk::contactless {

struct Lines {
  const char* first = "";
  const char* second = "";
};

struct Message {
  Lines EN = {};
  Lines FR = {};
  Lines ENFR = {};
};

constexpr Message kNothing;
constexpr Message kWelcome{{"Welcome"}, {"Bienvenue"}, {"Welcome", "Bienvenue"}};
constexpr Message kTapOrSwipe{{"Please Tap Or", "Swipe Card"},
                              {"Présentez", "carte SVP"},
                              {"Tap Or Swipe", "Présentez Carte"}};
constexpr Message kNoCard{{"No Card"}, {"Aucune carte"}, {"No Card", "Aucune Carte"}};
constexpr Message kProcessing{{"Processing"}, {"Traitement"}, {"Processing", "Traitement"}};
constexpr Message kThankYou{{"Thank You"}, {"Merci"}, {"Thank You", "Merci"}};
constexpr Message kFail{{"Fail"}, {"Échec"}, {"Card Failure", "Échec Carte"}};
constexpr Message kAmount{{"Amount:"}, {"Montant:"}, {"Amount/Montant:"}};
constexpr Message kBalance{{"Balance:"}, {"Solde:"}, {"Balance/Solde:"}};
constexpr Message kUseChipAndPin{
    {"Use Chip", "& PIN"}, {"Utilisez puce", "et NIP"}, {"Use Chip & PIN", "Puce et NIP"}};
constexpr Message kPleaseTryAgain{
    {"Please", "Try Again"}, {"Réessayez SVP"}, {"Please Try Again", "Réessayez SVP"}};
constexpr Message kOneCardOnly{{"Present One", "Card Only"},
                               {"Présentez une", "seule carte"},
                               {"One Card Only", "Une Seule Carte"}};
constexpr Message kPleaseWait{{"Please Wait"}, {"Patientez SVP"}, {"Please Wait", "Patientez SVP"}};
constexpr Message kRemoveCard{
    {"Please", "Remove Card"}, {"Retirez", "carte SVP"}, {"Remove Card", "Retirez Carte"}};
constexpr Message kApproved{{"Approved"}, {"Approuvé"}, {"Approved", "Approuvé"}};
constexpr Message kNotAuthorized{
    {"Not", "Authorized"}, {"Non autorisé"}, {"Not Authorized", "Non Autorisé"}};
constexpr Message kDeclined{{"Declined"}, {"Refusé"}, {"Declined", "Refusé"}};
constexpr Message kTerminated{{"Terminated"}, {"Interrompu"}, {"Terminated", "Interrompu"}};
constexpr Message kOtherInterface{{"Try Other", "Interface"},
                                  {"Essayez une", "autre interface"},
                                  {"Other Interface", "Autre Interface"}};
constexpr Message kOtherCard{
    {"Use Other Card"}, {"Utilisez une", "autre carte"}, {"Use Other Card", "Autre Carte"}};
constexpr Message kTimeOut{{"Time Out"}, {"Délai expiré"}, {"Time Out", "Délai Expiré"}};
constexpr Message kCancel{{"Cancel"}, {"Annulation"}, {"Cancel", "Annulation"}};
constexpr Message kAuthorizing{{"Authorizing"}, {"Autorisation"}, {"Authorizing", "Autorisation"}};
constexpr Message kSeePhone{
    {"See Mobile Phone"}, {"Voir téléphone"}, {"See Mobile Phone", "Voir Téléphone"}};
constexpr Message kNotAccepted{{"Not Accepted"}, {"Non accepté"}, {"Not Accepted", "Non Accepté"}};
constexpr Message kInsertCard{{"Insert Card"}, {"Insérez carte"}, {"Insert Card", "Insérez Carte"}};
constexpr Message kRefund{{"Refund"}, {"Remboursement"}, {"Refund", "Remboursement"}};
constexpr Message kStop{{"STOP"}, {"ARRÊT"}, {"STOP", "ARRÊT"}};
constexpr Message kOtherPayment{{"Use Alternative", "Payment Method"},
                                {"Autre mode de", "paiement SVP"},
                                {"Other Payment", "Autre Paiement"}};
constexpr Message kDone{{"DONE"}, {"TERMINÉ"}, {"DONE", "TERMINÉ"}};
constexpr Message kPresentCard{
    {"Present Card"}, {"Présentez carte"}, {"Present Card", "Présentez Carte"}};
constexpr Message kApprovedBalance{
    {"Approved, Bal:"}, {"Approuvé, solde:"}, {"Approved, Bal:", "Approuvé, Solde:"}};
constexpr Message kDeclinedBalance{
    {"Declined, Bal:"}, {"Refusé, solde:"}, {"Declined, Bal:", "Refusé, Solde:"}};
constexpr Message kNotConnected{
    {"Not", "Connected"}, {"Non connecté"}, {"Not Connected", "Non Connecté"}};
constexpr Message kAvailable{{"Available:"}, {"Disponible:"}, {"Available:", "Disponible:"}};
constexpr Message kCardRead{
    {"Card Read OK", "Remove Card"}, {"Carte lue", "Retirez carte"}, {"Card Read OK", "Carte Lue"}};
constexpr Message kPresentCardFor{
    {"Present Card:"}, {"Présentez carte:"}, {"Present Card:", "Présentez Carte:"}};
constexpr Message kTryAgain{{"Try Again"}, {"Réessayez"}, {"Try Again", "Réessayez"}};
constexpr Message kCompleted{
    {"Transaction", "Completed"}, {"Transaction", "terminée"}, {"Completed", "Terminée"}};
constexpr Message kOtherVisaCard{{"Please Use", "Other VISA Card"},
                                 {"Utilisez une", "autre carte VISA"},
                                 {"Other VISA Card", "Autre Carte VISA"}};
constexpr Message kInternationalOnly{{"International", "Card Only"},
                                     {"Carte internat.", "seulement"},
                                     {"Intl Card Only", "Carte Internat."}};
constexpr Message kSignReceipt{
    {"Please", "Sign Receipt"}, {"Signez le", "reçu SVP"}, {"Sign Receipt", "Signez le Reçu"}};
constexpr Message kEnterPin{
    {"Please", "Enter PIN"}, {"Entrez votre", "NIP SVP"}, {"Enter PIN", "Entrez NIP"}};
constexpr Message kOfflineAmount{
    {"Offline Amount"}, {"Montant", "hors ligne"}, {"Offline Amount", "Mont. Hors Ligne"}};
constexpr Message kSignatureRequired{
    {"Signature", "Required"}, {"Signature", "requise"}, {"Please Sign", "Signez SVP"}};
constexpr Message kInitializing{
    {"Initializing"}, {"Initialisation"}, {"Initializing", "Initialisation"}};
constexpr Message kTooManyTaps{
    {"Too Many Taps"}, {"Trop de", "présentations"}, {"Too Many Taps", "Trop d'Essais"}};
constexpr Message kPinRequired{{"PIN Required"}, {"NIP requis"}, {"PIN Required", "NIP Requis"}};
constexpr Message kCardDetect{
    {"Card Detect"}, {"Carte détectée"}, {"Card Detect", "Carte Détectée"}};
constexpr Message kInitializingWait{{"Initializing", "Please wait..."},
                                    {"Initialisation", "Patientez..."},
                                    {"Initializing...", "Initialisation"}};
constexpr Message kInsertOrSwipe{{"Insert Or", "Swipe Card"},
                                 {"Insérez ou", "glissez carte"},
                                 {"Insert Or Swipe", "Insérez/Glissez"}};
constexpr Message kTapCard{{"Tap Card"}, {"Approchez carte"}, {"Tap Card", "Approchez Carte"}};
constexpr Message kTotal{{"Total:"}, {"Total:"}, {"Total:"}};
constexpr Message kTypeNotAccepted{{"Payment Type Not Accept"},
                                   {"Mode de paiement", "non accepté"},
                                   {"Not Accepted", "Non Accepté"}};
constexpr Message kSeeAttendant{
    {"See Attendant"}, {"Voir le préposé"}, {"See Attendant", "Voir le Préposé"}};
constexpr Message kPresentAndHold{
    {"Present and Hold"}, {"Présentez et", "maintenez"}, {"Present and Hold", "Maintenez Carte"}};
constexpr Message kTapAgain{
    {"Remove, Tap Again"}, {"Retirez, puis", "représentez"}, {"Tap Again", "Représentez"}};
constexpr Message kApprovedSign{
    {"Approved, Please Sign"}, {"Approuvé", "Signez SVP"}, {"Approved, Sign", "Approuvé, Signez"}};
constexpr Message kTapOrSwipeInFrench{kTapOrSwipe.FR, kTapOrSwipe.FR, kTapOrSwipe.ENFR};

using MessageSet = std::array<Message, NVK_CTLS_MESSAGE_COUNT>;

struct Row {
  int id;
  Message message;
};

consteval MessageSet with(MessageSet set, std::initializer_list<Row> rows) {
  for (const Row& row : rows) set[row.id] = row.message;
  return set;
}

constexpr MessageSet kSet0 = with({}, {{0, kWelcome},
                                       {1, kTapOrSwipe},
                                       {2, kNoCard},
                                       {3, kProcessing},
                                       {4, kThankYou},
                                       {5, kFail},
                                       {6, kAmount},
                                       {7, kBalance},
                                       {8, kUseChipAndPin},
                                       {9, kPleaseTryAgain},
                                       {10, kOneCardOnly},
                                       {11, kPleaseWait},
                                       {12, kRemoveCard},
                                       {13, kApproved},
                                       {14, kNotAuthorized},
                                       {15, kDeclined},
                                       {16, kTerminated},
                                       {17, kOtherInterface},
                                       {18, kOtherCard},
                                       {19, kTimeOut},
                                       {20, kCancel},
                                       {21, kAuthorizing},
                                       {22, kSeePhone},
                                       {23, kNotAccepted},
                                       {24, kInsertCard},
                                       {25, kRefund},
                                       {26, kStop},
                                       {27, kOtherPayment},
                                       {28, kDone},
                                       {29, kPresentCard},
                                       {30, kApprovedBalance},
                                       {31, kDeclinedBalance},
                                       {32, kPleaseWait},
                                       {33, kNotConnected},
                                       {34, kAvailable},
                                       {35, kCardRead},
                                       {36, kPresentCardFor},
                                       {37, kTryAgain},
                                       {38, kCompleted},
                                       {39, kOtherVisaCard},
                                       {40, kInternationalOnly},
                                       {41, kSignReceipt},
                                       {42, kEnterPin},
                                       {43, kOfflineAmount},
                                       {44, kSignatureRequired},
                                       {45, kInitializing},
                                       {51, kTooManyTaps},
                                       {52, kPinRequired},
                                       {76, kCardDetect}});

constexpr MessageSet kSet2 = with(kSet0, {{1, kThankYou},           {2, kCardRead},
                                          {3, kCompleted},          {4, kOtherVisaCard},
                                          {5, kInsertCard},         {6, kOneCardOnly},
                                          {7, kInternationalOnly},  {8, kPleaseTryAgain},
                                          {9, kInsertOrSwipe},      {10, kSignReceipt},
                                          {11, kEnterPin},          {12, kOfflineAmount},
                                          {13, kPleaseWait},        {14, kPinRequired},
                                          {15, kSignatureRequired}, {16, kNothing},
                                          {17, kPresentCard},       {18, kRemoveCard},
                                          {19, kOtherCard},         {20, kTryAgain},
                                          {21, kProcessing},        {27, kTapOrSwipeInFrench},
                                          {29, kTapCard},           {45, kInitializingWait},
                                          {46, kPleaseWait},        {47, kSeeAttendant},
                                          {48, kPresentAndHold},    {49, kTapAgain},
                                          {50, kAuthorizing}});

constexpr MessageSet kSet3 = with(kSet0, {{3, kNotConnected},
                                          {4, kCardRead},
                                          {6, kTotal},
                                          {7, kAvailable},
                                          {8, kInsertOrSwipe},
                                          {9, kTryAgain},
                                          {14, kNotAccepted},
                                          {15, kTypeNotAccepted},
                                          {16, kSeeAttendant},
                                          {27, kOtherCard},
                                          {29, kTapCard},
                                          {45, kInitializingWait},
                                          {46, kPleaseWait},
                                          {47, kProcessing},
                                          {48, kPresentAndHold},
                                          {49, kTapAgain},
                                          {50, kApprovedSign}});

}  // namespace nvk::contactless
