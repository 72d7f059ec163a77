SELECT ID, LENGTH(W) AS len, '[' || UPPER(W) || ']' AS u, '[' || LOWER(W) || ']' AS l,
       '[' || TRIM(W) || ']' AS t, POS('电缆', W) AS p, '[' || SUBSTRING(W, 2, 2) || ']' AS s
FROM ITEMS ORDER BY ID