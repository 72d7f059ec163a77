create table TYPES (A fixedchar(3), B varchar(4), C varchar2(5), D widechar(6), E fixedwidechar(7),
  F widestring(8), G widevarchar(9), H smallint, I signedint16, J shortint, K signedint8, L integer,
  M signedint32, N largeint, O int64, P signedint64, Q word, R unsignedint16, S byte, T unsignedint8,
  U cardinal, V unsignedint32, W double, X single, Y extended, Z logical, AA boolean, AB bool, AC bit,
  AD currency, AE money, AF date, AG time, AH datetime, AI timestamp, AJ bytes(10), AK varbytes(11),
  AL blob, AM graphic, AN memo, AO clob, AP formattedmemo, AQ widememo, AR wideclob, AS_ guid)