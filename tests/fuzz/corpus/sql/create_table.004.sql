create table OPTS (ID integer not null primary key, NAME string(20) default 'say "hi"' unique,
  QTY float default 0, N integer default null, M integer default 5 null, D datetime default current_timestamp,
  LO largeint minvalue -5 maxvalue 10, B blob blobblocksize 2048 blobcompressionalgorithm zlib blobcompressionmode 3,
  index (QTY, N), unique index named (M desc, NAME nocase))