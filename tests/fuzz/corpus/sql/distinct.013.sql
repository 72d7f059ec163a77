create index BYNAME on T (NAME);
create index BYNOTE on T (NOTE);
create index BYF on T (F)