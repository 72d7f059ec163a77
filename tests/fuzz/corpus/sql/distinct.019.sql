drop index U.U_NAME;
create index U_NAME_NOCASE on U (NAME NOCASE)