SELECT ID, -- the key
  NAME /* the part's name, ; and ' inside */ FROM ITEMS