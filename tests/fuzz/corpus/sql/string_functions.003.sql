SELECT ID, UPPER(CODE) AS u, LOWER(CODE) AS l, '[' || TRIM(NAME) || ']' AS t,
       '[' || LTRIM(NAME) || ']' AS lt, '[' || RTRIM(NAME) || ']' AS rt, LENGTH(NAME) AS len,
       POS('芯', NAME) AS p, SUBSTRING(NAME, 3, 4) AS s
FROM ITEMS ORDER BY ID