#pragma once
// The document object "DocvaC.DocvaClass1": checks a document the
// application server keeps out into a temporary file.
//
//   Server                    (put) the application server object to ask
//   CheckOut(user, mode, id, version, files)
//                             fetches the document (CheckOutDocument of the
//                             server) into the temporary folder
//                             "pmv21-docs"; files becomes the array of the
//                             file's path. Answers 0, or -1 when there is no
//                             server or no such document.
//
// The file keeps only the last part of the name the server gives, so a name
// cannot reach outside that folder.

// Registers the class for CreateOleObject (once; later calls do nothing).
void RegisterDocumentClass();
