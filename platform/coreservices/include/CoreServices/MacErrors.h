/* MacErrors.h: the result codes the file-system services and Launch Services answer. */
#ifndef PS_MACERRORS_H
#define PS_MACERRORS_H

enum {
  /* General. */
  paramErr = -50,         /* a missing or invalid argument */
  memFullErr = -108,      /* out of memory */
  unimpErr = -4,          /* not implemented on this system */

  /* Process Manager. */
  procNotFound = -600,    /* no such process, or no process after the last */

  /* File Manager. */
  dirFulErr = -33,        /* directory full */
  dskFulErr = -34,        /* disk full */
  nsvErr = -35,           /* no such volume */
  ioErr = -36,            /* I/O error */
  bdNamErr = -37,         /* bad file name */
  fnOpnErr = -38,         /* file not open */
  eofErr = -39,           /* end of file */
  posErr = -40,           /* position before the start of the file */
  tmfoErr = -42,          /* too many files open */
  fnfErr = -43,           /* file not found */
  wPrErr = -44,           /* volume write-protected */
  fLckdErr = -45,         /* file locked */
  vLckdErr = -46,         /* volume locked */
  fBsyErr = -47,          /* file busy, or a directory is not empty */
  dupFNErr = -48,         /* duplicate file name */
  opWrErr = -49,          /* file already open for writing */
  rfNumErr = -51,         /* bad reference number */
  gfpErr = -52,           /* error getting the file position */
  volOffLinErr = -53,     /* volume off line */
  permErr = -54,          /* permission denied */
  volOnLinErr = -55,      /* volume already on line */
  nsDrvErr = -56,         /* no such drive */
  noMacDskErr = -57,      /* not a disk in the platform's format */
  extFSErr = -58,         /* handled by an external file system */
  fsRnErr = -59,          /* rename failed */
  badMDBErr = -60,        /* bad master directory block */
  wrPermErr = -61,        /* write permission denied */
  dirNFErr = -120,        /* directory not found */
  tmwdoErr = -121,        /* too many working directories */
  badMovErr = -122,       /* move into an offspring, or between volumes */
  wrgVolTypErr = -123,    /* not an HFS volume */
  volGoneErr = -124,      /* server volume disconnected */
  fidNotFound = -1300,    /* no file thread for the file ID */
  fidExists = -1301,      /* file ID already exists */
  notAFileErr = -1302,    /* a directory where a file was expected */
  diffVolErr = -1303,     /* the items are on different volumes */
  catChangedErr = -1304,  /* the catalog changed */
  sameFileErr = -1306,    /* the two items are the same file */
  afpAccessDenied = -5000,      /* access denied */
  afpObjectTypeErr = -5025,     /* object of the wrong type */
  pathTooLongErr = -2110,       /* a path does not fit the caller's buffer */

  errFSUnknownCall = -1400,
  errFSBadFSRef = -1401,        /* an FSRef that names nothing */
  errFSBadForkName = -1402,
  errFSBadBuffer = -1403,
  errFSBadForkRef = -1404,
  errFSBadInfoBitmap = -1405,   /* unknown bits in a catalog-information bitmap */
  errFSMissingCatInfo = -1406,
  errFSNotAFolder = -1407,      /* a file where a folder was expected */
  errFSForkNotFound = -1409,
  errFSNameTooLong = -1410,
  errFSMissingName = -1411,     /* no name, or a name of length zero */
  errFSBadPosMode = -1412,
  errFSBadAllocFlags = -1413,
  errFSNoMoreItems = -1417,
  errFSBadItemCount = -1418,
  errFSBadSearchParams = -1419,
  errFSRefsDifferent = -1420,   /* two references name different items */
  errFSForkExists = -1421,
  errFSBadIteratorFlags = -1422,
  errFSIteratorNotFound = -1423,
  errFSIteratorNotSupported = -1424,
  errFSQuotaExceeded = -1425,
  errFSOperationNotSupported = -1426,

  /* The delivery of Apple events between processes. */
  connectionInvalid = -609,  /* the process does not take Apple events, or the connection broke */

  /* Launch Services. */
  kLSAppInTrashErr = -10660,
  kLSUnknownErr = -10810,
  kLSNotAnApplicationErr = -10811,
  kLSNotInitializedErr = -10812,
  kLSDataUnavailableErr = -10813,
  kLSApplicationNotFoundErr = -10814,
  kLSUnknownTypeErr = -10815,
  kLSDataTooOldErr = -10816,
  kLSDataErr = -10817,
  kLSLaunchInProgressErr = -10818,
  kLSNotRegisteredErr = -10819,
  kLSAppDoesNotClaimTypeErr = -10820,
  kLSAppDoesNotSupportSchemeWarning = -10821,
  kLSServerCommunicationErr = -10822,
  kLSCannotSetInfoErr = -10823,
  kLSNoRegistrationInfoErr = -10824,
  kLSIncompatibleSystemVersionErr = -10825,
  kLSNoLaunchPermissionErr = -10826,
  kLSNoExecutableErr = -10827,
  kLSNoClassicEnvironmentErr = -10828,
  kLSMultipleSessionsNotSupportedErr = -10829
};

#endif
