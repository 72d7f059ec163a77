SELECT UPPER('电缆abc') AS u, LOWER('铜ABC线') AS l, LENGTH('电缆abc') AS n, SUBSTRING('电缆abc', 3, 3) AS s,
       POS('缆', '电缆abc') AS p, '电' || 'x' || '缆' AS c
FROM ITEMS WHERE ID = 1